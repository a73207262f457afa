#pragma once

// The benchmarks' local npm-style registry (bench/registry.js, run by
// Node): one HTTP/1.1 port and one HTTP/2 over TLS port, whose certificate
// is made here with openssl for 127.0.0.1 and trusted only by the benchmark
// (in its own process through Qt's default TLS configuration, in the
// vantik processes it starts through VANTIK_BENCH_CA_FILE, which only a
// benchmark build reads; Qt ignores SSL_CERT_FILE).

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace Bench {

class Registry {
public:
    // Answers every request after delayMs.
    explicit Registry(int delayMs)
    {
        const QString key = m_dir.filePath("key.pem");
        m_cert = m_dir.filePath("cert.pem");
        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", key, "-out", m_cert});
        if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0)
            qFatal("openssl could not make the registry's certificate");
        m_node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_node.start("node", {QStringLiteral(VANTIK_BENCH_DIR "/registry.js"), key, m_cert, QString::number(delayMs)});
        if (!m_node.waitForReadyRead(10'000))
            qFatal("the registry did not start");
        const QJsonObject ports = QJsonDocument::fromJson(m_node.readLine()).object();
        m_http1 = QStringLiteral("http://127.0.0.1:%1").arg(ports.value("http1").toInt());
        m_http2 = QStringLiteral("https://127.0.0.1:%1").arg(ports.value("http2").toInt());
    }
    ~Registry()
    {
        m_node.kill();
        m_node.waitForFinished();
    }

    QString http1() const { return m_http1; }
    QString http2() const { return m_http2; }
    // The certificate file, for VANTIK_BENCH_CA_FILE of a child process.
    QString certificate() const { return m_cert; }

    // Adds the certificate to what this process trusts.
    void trustHere() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(m_cert);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

private:
    QTemporaryDir m_dir;
    QString m_cert;
    QProcess m_node;
    QString m_http1, m_http2;
};

} // namespace Bench

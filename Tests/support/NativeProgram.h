#pragma once

// Real native programs for the standalone reader's tests, compiled with the
// machine's C compiler: each prints fixed texts when run, after an optional
// wait and optional C statements of its own, and exits with a chosen status.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace Test {

inline bool haveCompiler() { return !QStandardPaths::findExecutable("cc").isEmpty(); }

struct Answer {
    QByteArray out;
    QByteArray err;
    int sleepSeconds = 0;
    int status = 0;
    // C statements run first (<stdio.h>, <unistd.h> and <sys/stat.h> are included).
    QByteArray statements = {};
};

// A C string literal of the bytes; octal escapes, which never run on.
inline QByteArray cLiteral(const QByteArray &bytes)
{
    QByteArray literal = "\"";
    for (const char c : bytes)
        literal += "\\" + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
    return literal + "\"";
}

// Compiles the program to path; false when the compiler fails.
inline bool nativeProgram(const QString &path, const Answer &answer)
{
    QDir().mkpath(QFileInfo(path).path());
    const QString source = path + ".c";
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("#include <stdio.h>\n#include <sys/stat.h>\n#include <unistd.h>\nint main(void) {\n");
        file.write(answer.statements + "\n");
        if (answer.sleepSeconds > 0)
            file.write("    sleep(" + QByteArray::number(answer.sleepSeconds) + ");\n");
        file.write("    fputs(" + cLiteral(answer.out) + ", stdout);\n");
        file.write("    fputs(" + cLiteral(answer.err) + ", stderr);\n");
        file.write("    return " + QByteArray::number(answer.status) + ";\n}\n");
    }
    const int status = QProcess::execute("cc", {"-O0", "-o", path, source});
    QFile::remove(source);
    return status == 0 && QFileInfo(path).isExecutable();
}

} // namespace Test

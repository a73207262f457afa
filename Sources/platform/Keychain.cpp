/*
 * Reads, writes and deletes one secret through QtKeychain jobs, each awaited as a coroutine. Every
 * operation makes a fresh job for the stored service and account, runs it to its end in finish,
 * and only then looks at the job's error, which becomes a KeychainError unless it merely says that
 * the entry does not exist.
 */
#include "platform/Keychain.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

namespace {

// Deletion waits for the event loop, because the awaiting coroutine can resume from within the
// job's own finished signal, and the job must outlive that emission.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

template <typename Job>
std::unique_ptr<Job, LaterDeleter> makeJob(const QString &service, const QString &account)
{
    std::unique_ptr<Job, LaterDeleter> job(new Job(service));
    // The error and the data are read after the job has finished, so the unique_ptr alone decides
    // when it goes.
    job->setAutoDelete(false);
    // Never fall back to a plain settings file: the secret stays in the keychain or nowhere.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

QCoro::Task<> finish(QKeychain::Job *job)
{
    // Connect before starting, so a job that finishes at once is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

class SystemKeychain final : public Keychain {
public:
    SystemKeychain(QString service, QString account) : m_service(std::move(service)), m_account(std::move(account)) {}

    QCoro::Task<std::optional<QString>> read() override
    {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_account);
        co_await finish(job.get());
        // Tested before the general error check, which would otherwise throw for an item that was
        // just never stored.
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (job->error() != QKeychain::NoError)
            throw KeychainError(job->errorString());
        co_return job->textData();
    }

    QCoro::Task<> write(QString secret) override
    {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, m_account);
        job->setTextData(secret);
        co_await finish(job.get());
        if (job->error() != QKeychain::NoError)
            throw KeychainError(job->errorString());
    }

    QCoro::Task<> remove() override
    {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_account);
        co_await finish(job.get());
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            throw KeychainError(job->errorString());
    }

private:
    QString m_service;
    QString m_account;
};

} // namespace

Keychain::~Keychain() = default;

std::shared_ptr<Keychain> Keychain::item(const QString &service, const QString &account)
{
    return std::make_shared<SystemKeychain>(service, account);
}

#pragma once

#include "platform/Error.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// A failure of the keychain itself (no service, access denied, …).
class KeychainError : public Error {
public:
    using Error::Error;
};

// One generic password item of the application in the user's keychain.
class Keychain {
public:
    virtual ~Keychain();

    // The stored secret, none when the item does not exist.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString secret) = 0;
    // Removing an item that does not exist succeeds.
    virtual QCoro::Task<> remove() = 0;

    // The item of the user's keychain (QtKeychain: the Secret Service on
    // Linux) with this service and account name.
    static std::shared_ptr<Keychain> item(const QString &service, const QString &account);
};

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

// One of the nineteen places command-line tools come from.
class Source {
public:
    enum Case {
        homebrew,
        mise,
        asdf,
        npm,
        pnpm,
        yarn,
        bun,
        volta,
        deno,
        go,
        cargo,
        pipx,
        uv,
        gem,
        composer,
        dotnet,
        krew,
        gh,
        standalone,
    };

    constexpr Source(Case value) : m_case(value) {}

    static const QList<Source> &allCases();
    static std::optional<Source> fromRawValue(const QString &text);

    constexpr Case value() const { return m_case; }
    constexpr operator Case() const { return m_case; }
    QString rawValue() const;
    QString title() const;

    friend constexpr bool operator==(Source a, Source b) { return a.m_case == b.m_case; }
    friend constexpr bool operator==(Source a, Case b) { return a.m_case == b; }

private:
    Case m_case;
};

inline size_t qHash(Source source, size_t seed = 0) { return qHash(source.rawValue(), seed); }

// Where a tool's newest version is looked up.
class Registry {
public:
    enum Case {
        npm,
        pypi,
        crates,
        goModule,
        rubygem,
        packagist,
        nuget,
        krew,
        rustup,
        homebrew,
        mise,
        ghExtensions,
    };

    // A case with a payload (npm … krew) or without one (rustup … ghExtensions).
    Registry(Case value, QString payload = {}) : m_case(value), m_payload(std::move(payload)) {}

    Case value() const { return m_case; }
    // The package name of the cases that carry one; empty for the others.
    const QString &name() const { return m_payload; }
    bool hasPayload() const { return m_case <= krew; }

    // The package's page on the registry's public website, if it has one.
    std::optional<QUrl> page() const;

    friend bool operator==(const Registry &a, const Registry &b)
    {
        return a.m_case == b.m_case && a.m_payload == b.m_payload;
    }

private:
    Case m_case;
    QString m_payload;
};

// How a tool is removed.
class Removal {
public:
    struct Command {
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };
    struct Trash {
        QUrl location;
        bool operator==(const Trash &) const = default;
    };
    struct Unavailable {
        QString reason;
        bool operator==(const Unavailable &) const = default;
    };

    static Removal command(QStringList arguments) { return Removal(Command{std::move(arguments)}); }
    static Removal trash(QUrl location) { return Removal(Trash{std::move(location)}); }
    static Removal unavailable(QString reason) { return Removal(Unavailable{std::move(reason)}); }

    const Command *asCommand() const { return std::get_if<Command>(&m_value); }
    const Trash *asTrash() const { return std::get_if<Trash>(&m_value); }
    const Unavailable *asUnavailable() const { return std::get_if<Unavailable>(&m_value); }

    friend bool operator==(const Removal &a, const Removal &b) { return a.m_value == b.m_value; }

private:
    explicit Removal(std::variant<Command, Trash, Unavailable> value) : m_value(std::move(value)) {}
    std::variant<Command, Trash, Unavailable> m_value;
};

// One installed command-line package.
struct Tool {
    Source source;
    QString name;
    QString summary;
    std::optional<QString> version;
    std::optional<QString> latest;
    std::optional<Registry> registry;
    std::optional<QStringList> update;
    Removal removal = Removal::unavailable({});
    std::optional<QString> removalNote;
    QStringList commands;
    std::optional<QUrl> homepage;
    std::optional<QString> installation;

    // "<source>/<name>" plus "@<installation>" when there is one.
    QString id() const;
    // The name the panel shows: a Homebrew tap path is cut to its last piece.
    QString shortName() const;
    // The short name, plus " (<installation>)" when there is one.
    QString displayName() const;

    // An http or https address with a host, parsed from the text; none for
    // anything else.
    static std::optional<QUrl> webAddress(const std::optional<QString> &text);

    bool operator==(const Tool &) const = default;
};

// The one comparison of version texts in the system.
namespace Version {
// Whether version a is newer than version b.
bool isNewer(const QString &a, const QString &b);
}

/*
 * Gives tools their identities, names and web pages, and decides which of two version texts is
 * newer. The fixed source names from rawValue carry the identities: Tool::id is built on them and
 * fromRawValue turns them back into sources. A version comparison splits both texts into numbers
 * and a prerelease, and looks at the prerelease only when the numbers tie. Bad input raises no
 * error: an unusable address gives no value, and an unreadable number counts as zero.
 */
#include "inventory/Tool.h"

#include "platform/Localized.h"

#include "platform/BuildSettings.h"

#include <QCoreApplication>

#include <limits>

const QList<Source> &Source::allCases()
{
    // fromRawValue searches this list, so a source that is missing here cannot be found by its
    // name.
    static const QList<Source> cases = {
        homebrew, mise, asdf, npm, pnpm, yarn, bun, volta, deno, go,
        cargo, pipx, uv, gem, composer, dotnet, krew, gh, standalone,
    };
    return cases;
}

// Changing one of these texts changes the id of every tool of that source, and fromRawValue no
// longer knows the former text. They stay untranslated for that reason; title() is the form for
// display.
QString Source::rawValue() const
{
    switch (m_case) {
    case homebrew: return QStringLiteral("Homebrew");
    case mise: return QStringLiteral("mise");
    case asdf: return QStringLiteral("asdf");
    case npm: return QStringLiteral("npm");
    case pnpm: return QStringLiteral("pnpm");
    case yarn: return QStringLiteral("Yarn");
    case bun: return QStringLiteral("Bun");
    case volta: return QStringLiteral("Volta");
    case deno: return QStringLiteral("Deno");
    case go: return QStringLiteral("Go");
    case cargo: return QStringLiteral("Cargo");
    case pipx: return QStringLiteral("pipx");
    case uv: return QStringLiteral("uv");
    case gem: return QStringLiteral("RubyGems");
    case composer: return QStringLiteral("Composer");
    case dotnet: return QStringLiteral(".NET");
    case krew: return QStringLiteral("krew");
    case gh: return QStringLiteral("GitHub CLI");
    case standalone: return QStringLiteral("Standalone");
    }
    return {};
}

// The match is exact and case-sensitive: "Homebrew" is found, "homebrew" is not.
std::optional<Source> Source::fromRawValue(const QString &text)
{
    for (Source source : allCases()) {
        if (source.rawValue() == text)
            return source;
    }
    return std::nullopt;
}

QString Source::title() const
{
    if (m_case == standalone)
        return localized("Standalone");
    return rawValue();
}

std::optional<QUrl> Registry::page() const
{
    QString address;
    switch (m_case) {
    case npm: address = BuildSettings::npmWebsite() + "/package/" + m_payload; break;
    case pypi: address = BuildSettings::pypiWebsite() + "/project/" + m_payload + "/"; break;
    case crates: address = BuildSettings::cratesWebsite() + "/crates/" + m_payload; break;
    case goModule: address = BuildSettings::goDocsWebsite() + "/" + m_payload; break;
    case rubygem: address = BuildSettings::rubygemsWebsite() + "/gems/" + m_payload; break;
    case packagist: address = BuildSettings::packagistWebsite() + "/packages/" + m_payload; break;
    case nuget: address = BuildSettings::nugetWebsite() + "/packages/" + m_payload; break;
    // Krew and rustup lead to one general page, so the payload is not part of the address.
    case krew: address = BuildSettings::krewWebsite() + "/plugins/"; break;
    case rustup: address = BuildSettings::rustupWebsite(); break;
    case homebrew:
    case mise:
    case ghExtensions:
        return std::nullopt;
    }
    // Payloads are inserted unescaped. Strict parsing turns one with a space, for instance, into
    // no page, where the tolerant mode would repair the address.
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString Tool::id() const
{
    // The installation keeps copies of one tool apart: "npm/foo" and "npm/foo@a" are different
    // ids.
    QString text = source.rawValue() + "/" + name;
    if (installation)
        text += "@" + *installation;
    return text;
}

QString Tool::shortName() const
{
    if (source != Source::homebrew)
        return name;
    // A Homebrew name can carry its tap: "user/tap/foo" becomes "foo". Other sources keep their
    // slashes, which belong to the name in npm scopes and Go module paths. A name made of slashes
    // alone leaves no pieces and is returned whole.
    const QStringList pieces = name.split('/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.last();
}

QString Tool::displayName() const
{
    if (installation)
        return shortName() + " (" + *installation + ")";
    return shortName();
}

std::optional<QUrl> Tool::webAddress(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // A text without a scheme, such as "example.org", is a valid relative URL and is refused here.
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    if (url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    return url;
}

namespace {

// An absent prerelease marks a full release, which ranks above any prerelease of the same numbers.
// It is never set to an empty text: "1.2-" has none.
struct SplitVersion {
    QList<qint64> numbers;
    std::optional<QString> prerelease;
};

// A piece counts as a whole or not at all: "3rc1" gives 0, not 3.
qint64 numberOf(QStringView piece)
{
    if (piece.isEmpty())
        return 0;
    qint64 value = 0;
    for (QChar c : piece) {
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined behaviour.
        // 9223372036854775807 still fits; 9223372036854775808 gives 0.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

// "v1.20.3-rc.1+b5" gives the numbers 1, 20, 3 and the prerelease "rc.1".
SplitVersion split(QString text)
{
    if (text.startsWith(u'v'))
        text.remove(0, 1);
    // Build metadata goes first, so that a dash inside it, as in "1.0+a-b", does not start a
    // prerelease.
    if (const qsizetype plus = text.indexOf(u'+'); plus >= 0)
        text.truncate(plus);

    // Separators that would close an empty piece are skipped.
    qsizetype start = 0;
    // Without this, "-1.2-beta" would have no numbers and the prerelease "1.2-beta"; with it, the
    // numbers are 1 and 2 and the prerelease is "beta".
    while (start < text.size() && text[start] == u'-')
        ++start;
    const qsizetype dash = text.indexOf(u'-', start);
    SplitVersion result;
    const QStringView main = dash < 0 ? QStringView(text).mid(start) : QStringView(text).mid(start, dash - start);
    if (dash >= 0 && dash + 1 < text.size())
        result.prerelease = text.mid(dash + 1);

    for (QStringView piece : main.split(u'.', Qt::SkipEmptyParts))
        result.numbers.append(numberOf(piece));
    return result;
}

// ASCII digits only: QChar::isDigit() also accepts those of other scripts, whose character codes
// do not fit the comparison below.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Runs of digits compare by value, everything else by character code.
int numericCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Leading zeros are skipped up to the last digit, so "000" still leaves one "0". After
            // that the longer run is the larger number: "rc10" beats "rc9". Nothing is converted,
            // so runs of any length compare without overflow.
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            const qsizetype li = ei - si, lj = ej - sj;
            if (li != lj)
                return li < lj ? -1 : 1;
            for (qsizetype k = 0; k < li; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i].unicode() < b[j].unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // One text ran out while the rest was equal, so the longer one ranks higher: "rc.1" is above
    // "rc".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

bool Version::isNewer(const QString &a, const QString &b)
{
    const SplitVersion left = split(a);
    const SplitVersion right = split(b);
    const qsizetype count = std::max(left.numbers.size(), right.numbers.size());
    for (qsizetype k = 0; k < count; ++k) {
        // The shorter version is padded with zeros, so "1.2" and "1.2.0" tie.
        const qint64 x = left.numbers.value(k, 0);
        const qint64 y = right.numbers.value(k, 0);
        if (x != y)
            return x > y;
    }
    // "2.0" is newer than "2.0-rc1", but two equal releases give false in both directions.
    if (!left.prerelease)
        return right.prerelease.has_value();
    if (!right.prerelease)
        return false;
    return numericCompare(*left.prerelease, *right.prerelease) > 0;
}

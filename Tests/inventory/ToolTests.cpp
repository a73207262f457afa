/*
 * Checks the value types behind a tool entry: how versions are ordered, how ids and names are put
 * together, which homepage addresses are accepted, and how sources and registries map to text and
 * web pages. The tests build their values in place and compare results directly. They share no
 * objects; the one piece of global state is an environment variable, which its test sets and
 * clears again.
 */
#include "inventory/Tool.h"

#include <gtest/gtest.h>

namespace {

// The expected answer to "is a newer than b"; false covers both equal and older.
struct VersionCase {
    const char *a;
    const char *b;
    bool newer;
};

TEST(Version, IsNewerTable)
{
    // A single false cannot tell equal from older, so many pairs are listed both ways round. "1.2"
    // and "1.2.0" are false in both directions and hence equal, while "1.10" beats "1.9" because
    // pieces compare as numbers, 10 against 9, not as text.
    const VersionCase cases[] = {
        {"1.2", "1.2", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"v1.0", "1.0", false},
        {"1.0", "v1.0", false},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2024.1.15", "2024.01.15", false},
        {"2024.01.15", "2024.1.15", false},
        {"1.0.0", "1.0.0-rc.1", true},
        {"1.0.0-rc.1", "1.0.0", false},
        {"1.0.0-rc.10", "1.0.0-rc.9", true},
        {"1.0.0-rc.9", "1.0.0-rc.10", false},
        {"1.0.0-beta", "1.0.0-alpha", true},
        {"1.0.0-Beta", "1.0.0-alpha", false}, // case-sensitive: "B" sorts before "a"
        {"1.0+build.5", "1.0+build.4", false},
        {"1.0+build.4", "1.0+build.5", false},
        {"V2.0", "1.0", false},
        {"vv2", "1", false}, // one "v" only: "v2" counts as 0
        {"", "0", false},
        {"0", "", false},
        {"0.0.1", "", true},
        {"99999999999999999999", "1", false}, // too large for 64 bits: 0
        {"9223372036854775807", "9223372036854775806", true},
        {"1..2", "1.2", false},
        {"1.a", "1.0", false},
        {"01.002", "1.2", false},
        {"1.0-beta-2", "1.0-beta-1", true},
        {"1.0--rc", "1.0-rc", false},  // pre-release "-rc" orders before "rc"
        {"1.0-rc", "1.0--rc", true},
        {"-rc", "0", false},           // "-rc" has main "rc" and no pre-release
        {"1.0-", "1.0-rc", true},      // "1.0-" has no pre-release
        {" 1.0", "1.0", false},        // a space makes the piece 0
        {"1.0", " 1.0", true},
        {"1.0.0-rc.1", "1.0.0-rc.01", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Version::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// Fields not named here keep their defaults, so a test shows just what it depends on.
Tool tool(Source source, QString name, std::optional<QString> installation = std::nullopt)
{
    return Tool{.source = source, .name = std::move(name), .installation = std::move(installation)};
}

TEST(Tool, IdsAndNames)
{
    // The id is the source's raw value, a slash and the name, then "@" and the installation if
    // there is one. That suffix keeps the same package in two installations apart.
    EXPECT_EQ(tool(Source::npm, "typescript", "nvm 20.11.0").id(), "npm/typescript@nvm 20.11.0");
    EXPECT_EQ(tool(Source::npm, "typescript").id(), "npm/typescript");
    EXPECT_EQ(tool(Source::gh, "gh-dash").id(), "GitHub CLI/gh-dash");

    // For Homebrew the last non-empty path part is the short name: "a//" gives "a", while "/" has
    // no such part and stays whole. An npm scope belongs to the name and is kept.
    EXPECT_EQ(tool(Source::homebrew, "owner/tap/tool").shortName(), "tool");
    EXPECT_EQ(tool(Source::homebrew, "/").shortName(), "/");
    EXPECT_EQ(tool(Source::homebrew, "a//").shortName(), "a");
    EXPECT_EQ(tool(Source::npm, "@scope/pkg").shortName(), "@scope/pkg");

    EXPECT_EQ(tool(Source::gem, "rails", "Ruby 3.3.0").displayName(), "rails (Ruby 3.3.0)");
    EXPECT_EQ(tool(Source::homebrew, "owner/tap/tool").displayName(), "tool");
}

TEST(Tool, EqualityCoversEveryField)
{
    Tool a = tool(Source::cargo, "ripgrep");
    a.homepage = QUrl("https://example.com");
    Tool b = a;
    EXPECT_EQ(a, b);
    b.homepage = QUrl("https://example.org");
    EXPECT_NE(a, b);
    // Copying a again undoes the previous change, so each inequality has a single cause.
    b = a;
    b.removal = Removal::command({"cargo", "uninstall", "ripgrep"});
    EXPECT_NE(a, b);
    b = a;
    b.registry = Registry(Registry::crates, "ripgrep");
    EXPECT_NE(a, b);
    // Two registries built separately from the same kind and package are equal; the next step
    // changes only the kind.
    a.registry = Registry(Registry::crates, "ripgrep");
    EXPECT_EQ(a, b);
    b.registry = Registry(Registry::npm, "ripgrep");
    EXPECT_NE(a, b);
}

TEST(Tool, WebAddress)
{
    EXPECT_EQ(Tool::webAddress(std::nullopt), std::nullopt);
    EXPECT_EQ(Tool::webAddress(QString("ftp://example.com/x")), std::nullopt);
    EXPECT_EQ(Tool::webAddress(QString("https:///path")), std::nullopt);
    EXPECT_EQ(Tool::webAddress(QString("https://")), std::nullopt);
    EXPECT_EQ(Tool::webAddress(QString("not a url")), std::nullopt);
    EXPECT_EQ(Tool::webAddress(QString("")), std::nullopt);
    EXPECT_EQ(Tool::webAddress(QString("http://[::1")), std::nullopt);
    const auto capital = Tool::webAddress(QString("HTTPS://example.com/a"));
    // Stops the test here if there is no value, since the next line dereferences it.
    ASSERT_TRUE(capital);
    EXPECT_EQ(*capital, QUrl("HTTPS://example.com/a"));
    EXPECT_EQ(Tool::webAddress(QString("http://example.com")), QUrl("http://example.com"));
}

TEST(Source, RawValuesAndTitles)
{
    // A new source must raise this count. Stopping on a mismatch also keeps first() and last() off
    // an empty list.
    ASSERT_EQ(Source::allCases().size(), 19);
    EXPECT_EQ(Source::allCases().first(), Source::homebrew);
    EXPECT_EQ(Source::allCases().last(), Source::standalone);
    for (Source source : Source::allCases())
        EXPECT_EQ(Source::fromRawValue(source.rawValue()), source);
    // Raw values match exactly, including case: "GitHub CLI" is found, "Github CLI" is not.
    EXPECT_EQ(Source::fromRawValue("GitHub CLI"), Source(Source::gh));
    EXPECT_EQ(Source::fromRawValue(".NET"), Source(Source::dotnet));
    EXPECT_EQ(Source::fromRawValue("homebrew"), std::nullopt);
    EXPECT_EQ(Source::fromRawValue("Github CLI"), std::nullopt);
    EXPECT_EQ(Source::fromRawValue(""), std::nullopt);
    EXPECT_EQ(Source(Source::gem).title(), "RubyGems");
    EXPECT_EQ(Source(Source::standalone).title(), "Standalone");
}

TEST(Registry, Pages)
{
    EXPECT_EQ(Registry(Registry::npm, "@scope/pkg").page(), QUrl("https://www.npmjs.com/package/@scope/pkg"));
    EXPECT_EQ(Registry(Registry::pypi, "httpie").page(), QUrl("https://pypi.org/project/httpie/"));
    EXPECT_EQ(Registry(Registry::crates, "ripgrep").page(), QUrl("https://crates.io/crates/ripgrep"));
    EXPECT_EQ(Registry(Registry::goModule, "golang.org/x/tools").page(), QUrl("https://pkg.go.dev/golang.org/x/tools"));
    EXPECT_EQ(Registry(Registry::rubygem, "rails").page(), QUrl("https://rubygems.org/gems/rails"));
    EXPECT_EQ(Registry(Registry::packagist, "laravel/installer").page(),
              QUrl("https://packagist.org/packages/laravel/installer"));
    EXPECT_EQ(Registry(Registry::nuget, "dotnet-ef").page(), QUrl("https://www.nuget.org/packages/dotnet-ef"));
    // The krew page is the general plugin list, whatever the package name.
    EXPECT_EQ(Registry(Registry::krew, "ctx").page(), QUrl("https://krew.sigs.k8s.io/plugins/"));
    EXPECT_EQ(Registry(Registry::rustup).page(), QUrl("https://rustup.rs"));
    // These kinds have no page at all, which is reported as nullopt and not as an empty QUrl.
    EXPECT_EQ(Registry(Registry::homebrew).page(), std::nullopt);
    EXPECT_EQ(Registry(Registry::mise).page(), std::nullopt);
    EXPECT_EQ(Registry(Registry::ghExtensions).page(), std::nullopt);
}

TEST(Registry, PagesFollowTheWebsiteSettings)
{
    qputenv("VANTIK_NPM_WEBSITE", "https://npm.example.test");
    EXPECT_EQ(Registry(Registry::npm, "x").page(), QUrl("https://npm.example.test/package/x"));
    // Cleared so that later tests in this process get the default website; a failed EXPECT_EQ does
    // not return, so this line is still reached.
    qunsetenv("VANTIK_NPM_WEBSITE");
}

} // namespace

/*
 * Checks the path from gemspec files to listed tools, one stage at a time: parseGemspec reads one
 * file, requested picks the gems worth showing, gemFolders finds the places where gems live, and
 * gems joins the three. Folders are built in a temporary home, or below a root passed to
 * gemFolders for the Homebrew and macOS cases. The values of a GemFolder return as the arguments
 * of gems: folder, command folder, gem program, extra arguments and installation label. The last
 * test runs the whole chain without arguments.
 */
#include "inventory/readers/Gems.h"
#include "support/Support.h"

#include <QFile>

#include <gtest/gtest.h>

using Inventory::Gem;
using Inventory::GemFolder;

namespace {

// Returns raw bytes so that the same fixture can be decoded for the parser or written unchanged
// into a temporary home.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(VANTIK_FIXTURES "/gems/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A gemspec as rubygems writes it, with only the lines the reader looks at.
QByteArray gemspec(const QString &name, const QString &version, const QStringList &executables = {},
                   const QStringList &dependencies = {}, const QString &homepage = {})
{
    QString text = "Gem::Specification.new do |s|\n";
    text += "  s.name = \"" + name + "\".freeze\n";
    text += "  s.version = \"" + version + "\".freeze\n";
    // Expected tools rely on this wording: foo must come back with the summary "About foo".
    text += "  s.summary = \"About " + name + "\".freeze\n";
    // Optional lines are left out rather than written empty, so the reader also meets gemspecs
    // that lack them.
    if (!homepage.isEmpty())
        text += "  s.homepage = \"" + homepage + "\".freeze\n";
    if (!executables.isEmpty()) {
        QStringList quoted;
        for (const QString &executable : executables)
            quoted.append("\"" + executable + "\".freeze");
        text += "  s.executables = [" + quoted.join(", ") + "]\n";
    }
    // Each dependency gets its own line because the parser recognises a dependency by how its line
    // starts.
    for (const QString &dependency : dependencies)
        text += "  s.add_runtime_dependency(%q<" + dependency + ">.freeze, [\">= 0\".freeze])\n";
    text += "end\n";
    return text.toUtf8();
}

Gem gem(const QString &name, const QString &version, const QStringList &executables = {},
        const QStringList &dependencies = {}, const QString &summary = {})
{
    // The homepage stays unset; the summary is a parameter so that two gems of equal name and
    // version can be told apart.
    return Gem{name, version, summary, executables, dependencies, std::nullopt};
}

QStringList names(const QList<Gem> &gems)
{
    QStringList result;
    for (const Gem &spec : gems)
        result.append(spec.name + " " + spec.version);
    // Sorting takes the order of the result out of the comparison, so these cases say nothing
    // about the order that requested returns.
    result.sort();
    return result;
}

// A Ruby of a version manager: its gem program and one gem folder.
void makeRuby(const ::Test::TempHome &home, const QString &prefix, const QString &gemVersion)
{
    // The gem program is what makes the folder count as a Ruby; a version folder without it is not
    // a runtime.
    home.script(prefix + "/bin/gem", "exit 0");
    // The version of the gem folder can differ from that of the Ruby: 3.2.2 is set up below with a
    // 3.2.0 folder.
    home.mkdir(prefix + "/lib/ruby/gems/" + gemVersion + "/specifications");
}

} // namespace

TEST(Gems, ParsesARealGemspec)
{
    ::Test::TempHome home;
    const auto spec = Inventory::parseGemspec(QString::fromUtf8(fixture("rubocop-1.60.2.gemspec")));
    ASSERT_TRUE(spec);
    EXPECT_EQ(*spec, (Gem{"rubocop", "1.60.2", "Automatic Ruby code style checking tool.", {"rubocop"},
                          {"json", "parallel", "rubocop-ast"}, "https://github.com/rubocop/rubocop"}));

    // Older layout without freeze suffixes; both dependency forms count.
    const auto pry = Inventory::parseGemspec(QString::fromUtf8(fixture("pry-0.14.2.gemspec")));
    ASSERT_TRUE(pry);
    EXPECT_EQ(pry->name, "pry");
    EXPECT_EQ(pry->executables, QStringList{"pry"});
    // Names are collected in file order with repeats kept, so code that uses this list must not
    // take it for a set.
    EXPECT_EQ(pry->dependencies, (QStringList{"coderay", "method_source", "coderay", "method_source", "coderay"}));
    EXPECT_EQ(pry->homepage, "http://pry.github.io");
}

TEST(Gems, ParseGemspecLines)
{
    ::Test::TempHome home;
    // An expected value of std::nullopt means the text is no gem at all, which happens when a
    // quoted, non-empty name or the version is missing.
    struct Case {
        const char *text;
        std::optional<Gem> expected;
    };
    const Case cases[] = {
        {"s.name = \"foo\".freeze\ns.version = \"1.0\".freeze\ns.executables = [\"a\".freeze, \"b\".freeze]",
         Gem{"foo", "1.0", "", {"a", "b"}, {}, std::nullopt}},
        // A later executables line replaces the earlier one.
        {"s.name = \"foo\"\ns.version = \"1\"\ns.executables = [\"a\"]\ns.executables = [\"c\"]",
         Gem{"foo", "1", "", {"c"}, {}, std::nullopt}},
        // Development dependencies and dependencies not at the line start do not count.
        {"s.name = \"foo\"\ns.version = \"1\"\n\t s.add_dependency(%q<x>, [\">= 0\"])\n"
         "s.add_development_dependency(%q<y>)\n# s.add_runtime_dependency(%q<z>)",
         Gem{"foo", "1", "", {}, {"x"}, std::nullopt}},
        // An empty quoted summary; a homepage without quotes is none.
        {"s.name = \"foo\"\ns.version = \"1\"\ns.summary = \"\"\ns.homepage = nil",
         Gem{"foo", "1", "", {}, {}, std::nullopt}},
        {"s.name = \"foo\".freeze\ns.summary = \"no version\"", std::nullopt},
        {"s.name = \"\"\ns.version = \"1.0\"", std::nullopt},
        {"s.name = Foo::NAME\ns.version = \"1.0\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Inventory::parseGemspec(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(Gems, GarbageGivesNoGem)
{
    ::Test::TempHome home;
    EXPECT_EQ(Inventory::parseGemspec(QString::fromUtf8(fixture("garbage.gemspec"))), std::nullopt);
}

// The cases fix an order of steps. Versions are first reduced to the newest per name: otherwise
// app 1.0 would hide helper although app 2.0 no longer needs it. Dependencies are then gathered
// before gems without commands are dropped: otherwise lib would be gone too early and its helper
// would be listed.
TEST(Gems, RequestedKeepsTheNewestUserGems)
{
    ::Test::TempHome home;
    struct Case {
        const char *what;
        QList<Gem> gems;
        QStringList kept;
    };
    // Versions compare by number, not as text: 10.0.0 beats 9.9.9, though a text comparison would
    // choose the latter. The two names list their versions in opposite order to show that position
    // does not decide.
    const Case cases[] = {
        {"newest per name, either order",
         {gem("rails", "7.1.0", {"rails"}), gem("rails", "7.1.3", {"rails"}), gem("tool", "10.0.0", {"t"}),
          gem("tool", "9.9.9", {"t"})},
         {"rails 7.1.3", "tool 10.0.0"}},
        {"libraries and dependencies are hidden",
         {gem("pry", "0.14.2", {"pry"}, {"coderay"}), gem("coderay", "1.1.3", {"coderay"}), gem("json", "2.7.1")},
         {"pry 0.14.2"}},
        {"a dependency of an older version only hides nothing",
         {gem("app", "1.0", {"app"}, {"helper"}), gem("app", "2.0", {"app"}), gem("helper", "1.0", {"helper"})},
         {"app 2.0", "helper 1.0"}},
        {"a dependency of a gem that is not kept still hides",
         {gem("lib", "1.0", {}, {"helper"}), gem("helper", "1.0", {"helper"})},
         {}},
        {"gems that come with Ruby",
         {gem("rake", "13.1.0", {"rake"}), gem("bundler", "2.5.4", {"bundle", "bundler"}),
          gem("typeprof", "0.21.9", {"typeprof"}), gem("rubocop", "1.60.2", {"rubocop"})},
         {"rubocop 1.60.2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(Inventory::requested(c.gems)), c.kept) << c.what;

    // Equal versions keep the earlier gem.
    const QList<Gem> kept = Inventory::requested(
        {gem("foo", "1.0", {"foo"}, {}, "first"), gem("foo", "1.0.0", {"foo"}, {}, "second")});
    // 1.0 and 1.0.0 count as the same version, so one of the two has to go.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].summary, "first");
    // Pins the number of gems treated as part of Ruby; a change to that list has to be matched
    // here.
    EXPECT_EQ(Inventory::bundledGems().size(), 12);
}

TEST(Gems, FolderOfTheMacOSRuby)
{
    ::Test::TempHome home;
    const QString folder = home.at("Gems/2.6.0");
    home.write("Gems/2.6.0/specifications/rubocop-1.60.2.gemspec", fixture("rubocop-1.60.2.gemspec"));
    // This gem has a command of its own but is hidden, because rubocop depends on it. Of the six
    // entries in the folder two tools remain.
    home.write("Gems/2.6.0/specifications/parallel-1.24.0.gemspec", gemspec("parallel", "1.24.0", {"parallel"}));
    home.write("Gems/2.6.0/specifications/garbage.gemspec", fixture("garbage.gemspec"));
    // This homepage is an SSH address that a browser can't open, so the page on rubygems.org is
    // expected in its place.
    home.write("Gems/2.6.0/specifications/other.gemspec",
               gemspec("other", "1.0", {"other"}, {}, "git@github.com:someone/other.git"));
    // Unreadable entries: a folder and a dangling link.
    home.mkdir("Gems/2.6.0/specifications/folder.gemspec");
    home.link("Gems/2.6.0/specifications/broken.gemspec", home.at("nowhere"));

    // The gem program is std::nullopt here. Without one there is no command to update or remove
    // with, so the tools carry no update and no registry, and their removal is a message instead.
    const QList<Tool> tools = Inventory::gems(folder, QStringLiteral("/usr/local/bin"), std::nullopt, {},
                                              QStringLiteral("macOS"));
    ASSERT_EQ(tools.size(), 2);
    // The tools are told apart by name, so the test does not depend on the order in which the
    // files are read.
    const Tool &other = tools[0].name == "other" ? tools[0] : tools[1];
    const Tool &rubocop = tools[0].name == "other" ? tools[1] : tools[0];

    // The command path comes from the command folder passed in, not from a bin folder beside the
    // specifications.
    EXPECT_EQ(rubocop, (Tool{
                           .source = Source::gem,
                           .name = "rubocop",
                           .summary = "Automatic Ruby code style checking tool.",
                           .version = "1.60.2",
                           .removal = Removal::unavailable("This gem belongs to the Ruby that comes with macOS, "
                                                           "which needs an administrator password."),
                           .commands = {"/usr/local/bin/rubocop"},
                           .homepage = QUrl("https://github.com/rubocop/rubocop"),
                           .installation = "macOS",
                       }));
    EXPECT_EQ(other.homepage, QUrl("https://rubygems.org/gems/other"));
    EXPECT_FALSE(other.registry);
    EXPECT_FALSE(other.update);
}

TEST(Gems, MissingFolderGivesNothing)
{
    ::Test::TempHome home;
    // A gem program is given, so it is the missing folder alone that leads to the empty list,
    // without an error.
    EXPECT_TRUE(Inventory::gems(home.at("none"), std::nullopt, QStringLiteral("/usr/bin/gem"), {}, std::nullopt)
                    .isEmpty());
    EXPECT_TRUE(Inventory::gems().isEmpty());
}

TEST(Gems, VersionManagedAndUserFolders)
{
    ::Test::TempHome home;
    makeRuby(home, ".rbenv/versions/3.3.0", "3.3.0");
    makeRuby(home, ".rvm/rubies/ruby-3.2.2", "3.2.0");
    home.mkdir(".rvm/gems/ruby-3.2.2/specifications");
    // This folder is absent from the expected list: the @global gem set is not read, while the
    // plain one beside it is.
    home.mkdir(".rvm/gems/ruby-3.2.2@global/specifications");
    home.mkdir(".gem/ruby/3.3.0");
    home.mkdir(".gem/ruby/2.6.0");
    home.mkdir(".gem/ruby/3.1.0"); // no Ruby of that version: skipped
    // User gems have two possible roots. This folder is matched by gem version, so 3.2.0 finds the
    // Ruby 3.2.2 set up above.
    home.mkdir(".local/share/gem/ruby/3.2.0");

    const QString rbenv = home.at(".rbenv/versions/3.3.0");
    const QString rvm = home.at(".rvm/rubies/ruby-3.2.2");
    const QString rvmHome = home.at(".rvm/gems/ruby-3.2.2");
    // Folders of the managed Rubies come first, user folders last. No command folder means that
    // the commands lie in the bin folder of the gem folder itself. The extra arguments point gem
    // at the right place, since the same program also serves the Ruby's own folder. Version 2.6.0
    // falls to /usr/bin/gem although no such Ruby was set up.
    const QList<GemFolder> expected = {
        {rbenv + "/lib/ruby/gems/3.3.0", rbenv + "/bin", rbenv + "/bin/gem", {}, "rbenv 3.3.0"},
        {rvm + "/lib/ruby/gems/3.2.0", rvm + "/bin", rvm + "/bin/gem", {}, "RVM 3.2.2"},
        {rvmHome, std::nullopt, rvm + "/bin/gem", {"--install-dir", rvmHome}, "RVM 3.2.2"},
        {home.at(".gem/ruby/2.6.0"), std::nullopt, "/usr/bin/gem", {"--user-install"}, "Ruby 2.6.0"},
        {home.at(".gem/ruby/3.3.0"), std::nullopt, rbenv + "/bin/gem", {"--user-install"}, "Ruby 3.3.0"},
        {home.at(".local/share/gem/ruby/3.2.0"), std::nullopt, rvm + "/bin/gem", {"--user-install"}, "Ruby 3.2.0"},
    };
    EXPECT_EQ(Inventory::gemFolders(), expected);
}

TEST(Gems, HomebrewAndMacOSFolders)
{
    ::Test::TempHome home;
    // Passing a root moves the system paths below the temporary home, so the result does not
    // depend on what the machine has installed.
    const QString root = home.at("root");
    // The folder inside the Ruby shows which gem version it uses; the gems are read from the
    // shared folder of that version, made in the next line.
    home.mkdir("root/opt/homebrew/opt/ruby/lib/ruby/gems/3.3.0");
    home.mkdir("root/opt/homebrew/lib/ruby/gems/3.3.0");
    home.mkdir("root/opt/homebrew/lib/ruby/gems/3.1.0"); // no Ruby has it: skipped
    home.mkdir("root/Library/Ruby/Gems/2.6.0");

    const QString brew = root + "/opt/homebrew";
    const GemFolder macOS{root + "/Library/Ruby/Gems/2.6.0", "/usr/local/bin", std::nullopt, {}, "macOS"};
    // With a single Homebrew Ruby there is nothing to tell apart, so its folder has no label.
    EXPECT_EQ(Inventory::gemFolders(root),
              (QList<GemFolder>{
                  {brew + "/lib/ruby/gems/3.3.0", std::nullopt, brew + "/opt/ruby/bin/gem", {}, std::nullopt},
                  macOS,
              }));

    // With two Homebrew rubies their folders carry the version.
    home.mkdir("root/opt/homebrew/opt/ruby@3.1/lib/ruby/gems/3.1.0");
    // The 3.1.0 folder skipped before now has a Ruby and appears, ahead of 3.3.0. The existing
    // entry changes as well, because it gains a label.
    EXPECT_EQ(Inventory::gemFolders(root),
              (QList<GemFolder>{
                  {brew + "/lib/ruby/gems/3.1.0", std::nullopt, brew + "/opt/ruby@3.1/bin/gem", {}, "3.1.0"},
                  {brew + "/lib/ruby/gems/3.3.0", std::nullopt, brew + "/opt/ruby/bin/gem", {}, "3.3.0"},
                  macOS,
              }));
}

TEST(Gems, ToolsOfAVersionManagedRubyAndOfUserGems)
{
    ::Test::TempHome home;
    makeRuby(home, ".rbenv/versions/3.3.0", "3.3.0");
    const QString prefix = home.at(".rbenv/versions/3.3.0");
    home.write(".rbenv/versions/3.3.0/lib/ruby/gems/3.3.0/specifications/foo-1.2.0.gemspec",
               gemspec("foo", "1.2.0", {"foo"}, {}, "https://foo.example"));
    // No Ruby is made for this version, which leads to the /usr/bin/gem commands expected below.
    home.write(".gem/ruby/2.6.0/specifications/bar-0.1.gemspec", gemspec("bar", "0.1", {"bar", "bar-admin"}));

    // The tools follow the order of gemFolders, managed Ruby before user folder, so they can be
    // checked by index.
    const QList<Tool> tools = Inventory::gems();
    ASSERT_EQ(tools.size(), 2);
    // Both commands name gem by its full path, so they act on this Ruby whichever gem comes first
    // in PATH.
    EXPECT_EQ(tools[0], (Tool{
                            .source = Source::gem,
                            .name = "foo",
                            .summary = "About foo",
                            .version = "1.2.0",
                            .registry = Registry(Registry::rubygem, "foo"),
                            .update = QStringList{prefix + "/bin/gem", "install", "--no-document", "foo"},
                            .removal = Removal::command(
                                {prefix + "/bin/gem", "uninstall", "--all", "--executables", "foo"}),
                            .commands = {prefix + "/bin/foo"},
                            .homepage = QUrl("https://foo.example"),
                            .installation = "rbenv 3.3.0",
                        }));

    const Tool &bar = tools[1];
    // The extra arguments of the folder go before the gem name, and into the removal as well, or
    // gem would work on another folder than the one listed.
    EXPECT_EQ(bar.update, (QStringList{"/usr/bin/gem", "install", "--no-document", "--user-install", "bar"}));
    EXPECT_EQ(bar.removal,
              Removal::command({"/usr/bin/gem", "uninstall", "--all", "--executables", "--user-install", "bar"}));
    EXPECT_EQ(bar.commands, (QStringList{home.at(".gem/ruby/2.6.0/bin/bar"), home.at(".gem/ruby/2.6.0/bin/bar-admin")}));
    EXPECT_EQ(bar.installation, "Ruby 2.6.0");
}

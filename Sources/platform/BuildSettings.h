#pragma once

#include <QString>

// Build settings of the implementation: build-time defaults (cmake/Settings.cmake),
// each overridable at run time by the environment variable VANTIK_<NAME>.
namespace BuildSettings {

// The value of one setting by its name ("NPM_REGISTRY"); empty text for an
// unknown name. Looked up afresh each call, so tests can point a setting at
// a local server before first use.
QString value(const char *name);

inline QString serviceBaseURL() { return value("SERVICE_BASE_URL"); }
inline QString developerTeamID() { return value("DEVELOPER_TEAM_ID"); }
inline QString developerPublicKey() { return value("DEVELOPER_PUBLIC_KEY"); }
inline QString bundleIdentifier() { return value("BUNDLE_IDENTIFIER"); }
// The maker's web site and support e-mail address, shown on the About page.
inline QString website() { return value("WEBSITE"); }
inline QString support() { return value("SUPPORT"); }

// Registries and services queried over HTTPS.
inline QString npmRegistry() { return value("NPM_REGISTRY"); }
inline QString pypiRegistry() { return value("PYPI_REGISTRY"); }
inline QString cratesRegistry() { return value("CRATES_REGISTRY"); }
inline QString rubygemsRegistry() { return value("RUBYGEMS_REGISTRY"); }
inline QString packagistRegistry() { return value("PACKAGIST_REGISTRY"); }
inline QString nugetRegistry() { return value("NUGET_REGISTRY"); }
inline QString krewIndex() { return value("KREW_INDEX"); }
inline QString rustupReleases() { return value("RUSTUP_RELEASES"); }

// Public websites, used only to build page addresses.
inline QString npmWebsite() { return value("NPM_WEBSITE"); }
inline QString pypiWebsite() { return value("PYPI_WEBSITE"); }
inline QString cratesWebsite() { return value("CRATES_WEBSITE"); }
inline QString goDocsWebsite() { return value("GO_DOCS_WEBSITE"); }
inline QString rubygemsWebsite() { return value("RUBYGEMS_WEBSITE"); }
inline QString packagistWebsite() { return value("PACKAGIST_WEBSITE"); }
inline QString nugetWebsite() { return value("NUGET_WEBSITE"); }
inline QString krewWebsite() { return value("KREW_WEBSITE"); }
inline QString rustupWebsite() { return value("RUSTUP_WEBSITE"); }
inline QString jsrWebsite() { return value("JSR_WEBSITE"); }
inline QString miseDocsWebsite() { return value("MISE_DOCS_WEBSITE"); }
inline QString githubWebsite() { return value("GITHUB_WEBSITE"); }

// The host name of the GitHub website setting ("github.com").
QString githubHost();

// The program's version (the project version of the build).
QString version();

} // namespace BuildSettings

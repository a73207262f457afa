# Build settings. Each one can be overridden at run time by the environment
# variable VANTIK_<NAME>; the README lists them.
set(VANTIK_SETTINGS
  SERVICE_BASE_URL       "https://vantik.app"
  DEVELOPER_TEAM_ID      "VANTIKTEAM"
  DEVELOPER_PUBLIC_KEY   ""
  BUNDLE_IDENTIFIER      "app.vantik.Vantik"
  WEBSITE                "https://vantik.app/"
  SUPPORT                "support@vantik.app"
  NPM_REGISTRY           "https://registry.npmjs.org"
  PYPI_REGISTRY          "https://pypi.org"
  CRATES_REGISTRY        "https://crates.io"
  RUBYGEMS_REGISTRY      "https://rubygems.org"
  PACKAGIST_REGISTRY     "https://repo.packagist.org"
  NUGET_REGISTRY         "https://api.nuget.org"
  KREW_INDEX             "https://raw.githubusercontent.com"
  RUSTUP_RELEASES        "https://static.rust-lang.org"
  NPM_WEBSITE            "https://www.npmjs.com"
  PYPI_WEBSITE           "https://pypi.org"
  CRATES_WEBSITE         "https://crates.io"
  GO_DOCS_WEBSITE        "https://pkg.go.dev"
  RUBYGEMS_WEBSITE       "https://rubygems.org"
  PACKAGIST_WEBSITE      "https://packagist.org"
  NUGET_WEBSITE          "https://www.nuget.org"
  KREW_WEBSITE           "https://krew.sigs.k8s.io"
  RUSTUP_WEBSITE         "https://rustup.rs"
  JSR_WEBSITE            "https://jsr.io"
  MISE_DOCS_WEBSITE      "https://mise.jdx.dev"
  GITHUB_WEBSITE         "https://github.com"
)

set(_vantik_settings_entries "")
list(LENGTH VANTIK_SETTINGS _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET VANTIK_SETTINGS ${_i} _name)
  list(GET VANTIK_SETTINGS ${_j} _default)
  set(VANTIK_${_name} "${_default}" CACHE STRING "Build setting ${_name}")
  string(APPEND _vantik_settings_entries "    {\"${_name}\", \"${VANTIK_${_name}}\"},\n")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettingsValues.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettingsValues.h @ONLY)

/*
 * Lists a switch for each source and passes its changes to the store. All switches are created
 * once, in the constructor; from then on refresh() alone decides which are visible and checked,
 * driven by the store's signals.
 */
#include "app/settings/SourceSettings.h"

#include "platform/Localized.h"
#include "store/Store.h"

#include <QCheckBox>
#include <QLabel>

SourceSettings::SourceSettings(Store &store, QWidget *parent) : SettingsForm(parent), m_store(store)
{
    m_section = addSection(localized("Show CLIs installed with"));
    m_empty = secondaryLabel();
    m_section->addRow(m_empty);
    for (Source source : Source::allCases()) {
        auto *toggle = new QCheckBox(source == Source::standalone ? localized("Standalone binaries") : source.title());
        onToggled(toggle, this, [this, source](bool on) {
            showFailure(m_failure, m_store.setVisible(on, source));
            // Reads the store again even after a failure, so a switch whose change wasn't stored
            // goes back to what the store holds.
            refresh();
        });
        m_switches.insert(source, toggle);
        m_section->addRow(toggle);
    }
    m_failure = failureLabel();
    m_failure->hide();
    m_section->addRow(m_failure);
    for (auto signal : {&Store::toolsChanged, &Store::problemsChanged, &Store::hiddenSourcesChanged,
                        &Store::loadingChanged})
        connect(&store, signal, this, &SourceSettings::refresh);
    refresh();
}

void SourceSettings::refresh()
{
    // Known sources keep the order of all sources, so one switch per source
    // in that order, shown while the store knows the source, is the list.
    const QList<Source> known = m_store.knownSources();
    m_empty->setVisible(known.isEmpty());
    m_empty->setText(m_store.loading() >= 1 ? localized("Looking for CLIs…") : localized("No CLIs found."));
    // The hash's order doesn't matter, as the rows already have their places. show() keeps signals
    // quiet, so this loop never calls setVisible() on the store.
    for (auto it = m_switches.cbegin(); it != m_switches.cend(); ++it) {
        it.value()->setVisible(known.contains(it.key()));
        show(it.value(), !m_store.hiddenSources().contains(it.key()));
    }
}

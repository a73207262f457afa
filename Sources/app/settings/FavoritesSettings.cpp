/*
 * Keeps the rows of the public favorites link in step with the link and the store. User actions
 * are passed to FavoritesLink, and the signals of both objects lead to one refresh() that derives
 * the rows' visibility, texts and enabled states anew. The username field is the exception: its
 * text is written only at construction, when it is shown and while it is edited, so a refresh
 * never disturbs typing. FavoritesSettings puts these rows on a page and adds the explaining
 * footer.
 */
#include "app/settings/FavoritesSettings.h"

#include "app/Style.h"
#include "platform/BuildSettings.h"
#include "platform/Localized.h"
#include "store/FavoritesLink.h"
#include "store/Store.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

FavoritesLinkFields::FavoritesLinkFields(Store &store, std::function<void(const QUrl &)> openUrl,
                                         SettingsSection &section, QObject *parent)
    : QObject(parent), m_store(store), m_link(store.favoritesLink()), m_openUrl(std::move(openUrl))
{
    m_switch = new QCheckBox(localized("Public link to your favorites"));
    // The refresh comes before the request, so the switch first goes back to what isEnabled()
    // says. It shows the new state only when a later signal from the link refreshes the rows
    // again.
    SettingsForm::onToggled(m_switch, this, [this](bool on) {
        refresh();
        m_link.setEnabled(on);
    });
    section.addRow(m_switch);

    m_username = new QLineEdit;
    m_username->setPlaceholderText(localized("Optional"));
    m_username->setAccessibleName(localized("Username"));
    m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_username->setMinimumWidth(200);
    m_username->installEventFilter(this);
    // textEdited reports typing only, not setText(), so the corrections made in edited() do not
    // call it again.
    connect(m_username, &QLineEdit::textEdited, this, &FavoritesLinkFields::edited);
    m_usernameRow = section.addRow(new QLabel(localized("Username")), m_username);

    auto *label = new QWidget;
    auto *labels = new QVBoxLayout(label);
    labels->setContentsMargins(0, 0, 0, 0);
    m_pageLink = SettingsForm::linkButton(QString());
    // The address is read at the time of the click, so a page that changed since the last refresh
    // is still opened correctly.
    connect(m_pageLink, &QPushButton::clicked, this, [this] { m_openUrl(QUrl(m_link.pageUrl())); });
    m_address = new QLabel;
    m_address->setTextFormat(Qt::PlainText);
    m_address->setWordWrap(true);
    // A long address is cut off rather than widening the page.
    for (QWidget *text : {static_cast<QWidget *>(m_pageLink), static_cast<QWidget *>(m_address)}) {
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        labels->addWidget(text);
    }

    auto *control = new QWidget;
    auto *controls = new QHBoxLayout(control);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    m_progress = Style::busyIndicator(nullptr, QSize(40, 8));
    m_progress->setAccessibleName(localized("Updating the link…"));
    m_copy = new QPushButton;
    // The list is fetched again on the click, so what is published is the current one; without a
    // list the click does nothing.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (const auto list = m_store.publicFavorites())
            m_link.copy(*list);
    });
    controls->addWidget(m_progress);
    controls->addWidget(m_copy);
    m_addressRow = section.addRow(label, control);

    m_problem = new QLabel;
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    Style::setTextColor(m_problem, Style::red(m_problem->palette()));
    section.addRow(m_problem);

    for (auto signal : {&FavoritesLink::isEnabledChanged, &FavoritesLink::phaseChanged, &FavoritesLink::usernameChanged,
                        &FavoritesLink::pageChanged})
        connect(&m_link, signal, this, &FavoritesLinkFields::refresh);
    for (auto signal : {&Store::toolsChanged, &Store::favoritesChanged, &Store::lastRefreshChanged})
        connect(&m_store, signal, this, &FavoritesLinkFields::refresh);
    // The field is filled before the first refresh, because refresh() builds the preview address
    // from the field's text.
    m_username->setText(m_link.username());
    refresh();
}

bool FavoritesLinkFields::eventFilter(QObject *watched, QEvent *event)
{
    // The field takes the stored username each time it comes on screen.
    if (watched == m_username && event->type() == QEvent::Show) {
        m_username->setText(m_link.username());
        refresh();
    }
    // The base class returns false, so the Show event still reaches the field after being observed
    // here.
    return QObject::eventFilter(watched, event);
}

void FavoritesLinkFields::edited(const QString &text)
{
    const QString clean = FavoritesLink::cleanUsername(text);
    if (clean != text) {
        // The cursor stays after the same kept characters.
        const int cursor = int(FavoritesLink::cleanUsername(text.left(m_username->cursorPosition())).size());
        // setText() moves the cursor to the end, which is why its position is worked out
        // beforehand and restored here. With the cursor after five characters of which two are
        // dropped, it ends up after the third.
        m_username->setText(clean);
        m_username->setCursorPosition(std::min(cursor, int(clean.size())));
    }
    // Typing only characters that are dropped leaves the stored username equal to the cleaned
    // text, so nothing is stored and no earlier result is cleared.
    if (clean != m_link.username()) {
        if (m_link.setUsername(clean))
            m_username->setText(m_link.username()); // the field shows what is stored
        else
            m_link.clearResult();
    }
    refresh();
}

// The order of the checks matters: a finished copy is reported first, then a page that does not
// exist yet, then one whose content differs from the list. With a page but no list the title is
// the plain "Copy", and refresh() keeps the button disabled.
QString FavoritesLinkFields::title(const std::optional<QString> &list) const
{
    if (m_link.phase() == FavoritesLink::Phase::copied)
        return localized("Link copied");
    if (!m_link.hasPage())
        return localized("Create and copy");
    if (list && !m_link.isCurrent(*list))
        return localized("Update and copy");
    return localized("Copy");
}

void FavoritesLinkFields::refresh()
{
    const std::optional<QString> list = m_store.publicFavorites();
    const bool working = m_link.phase() == FavoritesLink::Phase::working;
    const bool enabled = m_link.isEnabled();
    SettingsForm::show(m_switch, enabled);
    // The switch is locked while the link is working, so it cannot be toggled in the middle of
    // that work.
    m_switch->setEnabled(!working);
    m_usernameRow->setVisible(enabled);
    m_addressRow->setVisible(enabled);

    const QUrl page(m_link.pageUrl(), QUrl::StrictMode);
    // An address without a scheme can still parse as a valid relative URL, so the scheme is
    // checked separately. Only a page that passes every check becomes a button; otherwise the
    // plain label takes its place, and exactly one of the two is visible.
    const bool pageLink = m_link.hasPage() && page.isValid() && !page.scheme().isEmpty();
    m_pageLink->setVisible(pageLink);
    // A button would take a lone "&" for a shortcut mark.
    m_pageLink->setText(m_link.pageUrl().replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_address->setVisible(!pageLink);
    if (!pageLink) {
        // Before the first store refresh a missing list says nothing about the favorites, so the
        // preview is shown then too. The request to mark a favorite appears only once a refresh
        // has happened and there is still no list.
        const bool preview = list.has_value() || !m_store.lastRefresh().has_value();
        // The preview follows the field rather than the stored username: typing "demo" gives the
        // service's host followed by "/favs/demo".
        const QString username = m_username->text();
        if (preview)
            m_address->setText(username.isEmpty()
                                   ? localized("Link")
                                   : QUrl(BuildSettings::serviceBaseURL()).host() + QStringLiteral("/favs/") + username);
        else
            m_address->setText(localized("Mark a favorite with a public page first."));
        const QPalette palette = m_switch->palette();
        Style::setTextColor(m_address,
                                   preview ? palette.color(QPalette::WindowText) : Style::secondary(palette));
    }

    m_progress->setVisible(working);
    m_copy->setText(title(list));
    // Publishing needs a list and a valid username, and a second copy cannot start while the link
    // is working.
    m_copy->setEnabled(list.has_value() && m_link.isUsernameValid() && !working);

    const auto problem = m_link.problem();
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));
}

FavoritesSettings::FavoritesSettings(Store &store, std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : SettingsForm(parent)
{
    SettingsSection *section = addSection();
    // The form is the parent and so deletes the fields object, which is why no pointer to it is
    // kept.
    new FavoritesLinkFields(store, std::move(openUrl), *section, this);
    auto *footer = new QWidget;
    auto *lines = new QVBoxLayout(footer);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(secondaryLabel(localized(
        "The username is the end of the address and the title of the page. If you change it, the old address stops working.")));
    lines->addWidget(secondaryLabel(localized("The page shows the name and source of each favorite. It only changes when "
                                              "you copy the link again. Turning this off takes it down, which can take a "
                                              "minute.")));
    section->setFooter(footer);
}

#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One group of a settings form: an optional header, rows in a rounded box
// with lines between the visible ones, and an optional footer.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const QString &header, QWidget *parent = nullptr);

    // A row filling the box's width.
    QWidget *addRow(QWidget *row);
    // A labelled row: the label on the leading side, the control trailing.
    QWidget *addRow(QWidget *label, QWidget *control);
    // Shown under the box; hiding the footer hides only it.
    void setFooter(QWidget *footer);

    QLabel *header() const { return m_header; }

private:
    QLabel *m_header = nullptr;
    QWidget *m_box;
    QVBoxLayout *m_rows;
    QVBoxLayout *m_column;
};

// A page of the settings window: grouped sections, held at their ideal
// height and free in width.
class SettingsForm : public QWidget {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget *parent = nullptr);

    SettingsSection *addSection(const QString &header = QString());

    // Small shared pieces of the pages.
    static QLabel *secondaryLabel(const QString &text = QString());
    // A wrapped text in the callout font and red, for failure messages.
    static QLabel *failureLabel();
    // Shows "Couldn’t change this: <cause>" in a failure label, or hides it.
    static void showFailure(QLabel *label, const std::optional<QString> &cause);
    // A button that reads as a link.
    static QPushButton *linkButton(const QString &title);
    // Calls `changed` on every change of the switch's state, whatever made
    // it: a click, a key, an assistive client's toggle action.
    static void onToggled(QCheckBox *box, QObject *context, std::function<void(bool)> changed);
    // Shows what the model holds, without taking it for a change.
    static void show(QCheckBox *box, bool on);

private:
    QVBoxLayout *m_sections;
};

#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class SelfUpdate;

// Offers an available update of Vantik itself; takes no space while there is
// none.
class SelfUpdateRow : public QWidget {
    Q_OBJECT

public:
    explicit SelfUpdateRow(SelfUpdate &selfUpdate, QWidget *parent = nullptr);

private:
    void refresh();
    void install();

    SelfUpdate &m_selfUpdate;
    QLabel *m_title;
    QProgressBar *m_progress;
    QLabel *m_waiting;
    QPushButton *m_install;
    QLabel *m_failure;
};

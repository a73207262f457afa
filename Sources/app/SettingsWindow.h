#pragma once

#include <QWidget>

// The settings window around the settings view.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget *content, QWidget *parent = nullptr);

    // Shows the window in front, focused.
    void bringUp();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

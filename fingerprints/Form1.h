#pragma once

#include "EnrollDataTable.h"
#include "Fpreader.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "FP Reader": enrols one finger on the reader attached to the PC into the template table, refusing a
// finger that is already stored. A top-level window of its own.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    QLabel* Label7;
    QLabel* Image1;
    QLabel* Label1;
    QLineEdit* txtID;
    QLabel* Label2;
    QLineEdit* txtFPNUM;
    QLabel* Label3;
    QLineEdit* txtPrivilige;
    QLabel* lblMessage;
    QGroupBox* Frame1;
    QPushButton* cmdEnrollFP;
    QPushButton* cmdDeletedatabase;
    QPushButton* Command1;
    Fpreader Fpreader1;

    bool running() const { return m_running; }
    // How long a wait for a finger to be put on or lifted off the reader may last.
    static void setFingerWaitLimit(int milliseconds);

public slots:
    void Form_Load();
    void cmdEnrollFP_Click();
    void cmdDeletedatabase_Click();
    void Command1_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void enrol(qint32 enrollNumber, qint32 fingerNumber);
    bool finishWith(const QString& text);
    void show(const QString& text);
    bool waitFor(bool present);
    bool capturePress(int index);
    bool storedFingerMatches(const QList<EnrollRow>& rows);
    bool m_running = false;
};

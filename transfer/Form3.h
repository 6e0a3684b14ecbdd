#pragma once

#include "Fpreader.h"

#include <QByteArray>
#include <QList>
#include <QWidget>
#include <array>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Pelloria {

// Enrols one finger on the PC fingerprint reader into tblEnroll.
class Form3 : public QWidget {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr);

    QLineEdit* Text1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Image1 = nullptr;
    std::array<QFrame*, 12> Shape{}; // Shape1..Shape12 at 0..11

    Fpreader& Fpreader1() { return m_reader; }
    // How long a wait for the finger lasts before the enrolment gives up.
    void setFingerWait(int milliseconds) { m_fingerWaitMs = milliseconds; }
    int markedShape() const;             // 1..12, 0 when none
    bool busy() const { return m_busy; } // an enrolment is running

    void Form_Load();
    void ResetFingerMarkers();
    void Combo1_Click(int index);
    void Text1_Validate();
    void Button8_Click();

private:
    bool waitFinger(bool present);
    void say(const QString& text);
    void showImage(const QString& path);

    Fpreader m_reader;
    QVariant m_templateBuffer;
    QByteArray m_packedBuffer;
    int m_fingerWaitMs = 60000;
    bool m_busy = false;
};

} // namespace Pelloria

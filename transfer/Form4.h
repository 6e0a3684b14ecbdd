#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace Pelloria {

class Form2;

// Adds a card credential to tblEnroll by hand.
class Form4 : public QWidget {
    Q_OBJECT
public:
    explicit Form4(Form2* settings);

    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* Button8 = nullptr;

    void Text1_Validate();
    void Text2_Validate();
    void Button8_Click();

private:
    Form2* m_settings;
};

} // namespace Pelloria

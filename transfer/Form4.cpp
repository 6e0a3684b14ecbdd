/*
 * A window that adds one card credential to tblEnroll: an ID number and a card number are typed,
 * each is range-checked when editing of its field ends, and the button inserts a row through
 * PersonnelDb. After a successful insert it starts Timer1 of the Form2 that owns it; on failure it
 * shows the database's reason and leaves the timer alone.
 */
#include "Form4.h"
#include "EscapeClose.h"
#include "Form2.h"
#include "MessageSeam.h"
#include "Numbers.h"
#include "PelloriaFolder.h"
#include "PersonnelDb.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace Pelloria {

Form4::Form4(Form2* settings) : QWidget(settings, Qt::Window), m_settings(settings) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("KART EKLE"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("ID NO"), this), 0, 0);
    Text1 = new QLineEdit(QStringLiteral("1"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    layout->addWidget(Text1, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("KART NO"), this), 1, 0);
    Text2 = new QLineEdit(QStringLiteral("1"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    layout->addWidget(Text2, 1, 1);
    Button8 = new QPushButton(QStringLiteral("KART EKLE"), this);
    Button8->setObjectName(QStringLiteral("Button8"));
    layout->addWidget(Button8, 2, 0, 1, 2);
    connect(Text1, &QLineEdit::editingFinished, this, &Form4::Text1_Validate);
    connect(Text2, &QLineEdit::editingFinished, this, &Form4::Text2_Validate);
    connect(Button8, &QPushButton::clicked, this, &Form4::Button8_Click);
    CloseOnEscape(this);
}

// Only warns: the text stays as typed and nothing stops the button from using it.
void Form4::Text1_Validate() {
    const qint64 v = Val(Text1->text());
    if (v < 0 || v > 3000)
        MsgBox(QStringLiteral("0-3000 arası bir değer girin"), MsgIcon::None, PelloriaTitle(), this);
}

// Like Text1_Validate, a warning only, with the card number's range of 0 to 16777215.
void Form4::Text2_Validate() {
    const qint64 v = Val(Text2->text());
    if (v < 0 || v > 16777215)
        MsgBox(QStringLiteral("0-16777215 arası bir değer girin"), MsgIcon::None, PelloriaTitle(), this);
}

// The card number goes into the password column, and finger number 11 marks the row as a card. The
// fields are parsed here with toInt after trimming, not with Val.
void Form4::Button8_Click() {
    bool userOk = false, cardOk = false;
    EnrollRow row;
    row.eMachineNumber = 1;
    row.enrollNumber = Text1->text().trimmed().toInt(&userOk);
    row.fingerNumber = 11;
    row.privilege = 0;
    row.password = Text2->text().trimmed().toInt(&cardOk);
    QString error;
    // A field that does not parse as an integer skips the insert, so `error` stays empty and the
    // message has no second line.
    if (!userOk || !cardOk || !PersonnelDb::insert(row, &error)) {
        MsgBox(QStringLiteral("Kayıt Eklenemedi!") +
                   (error.isEmpty() ? QString() : QLatin1Char('\n') + error),
               MsgIcon::Critical, PelloriaTitle(), this);
        return;
    }
    // Reached only after the row is stored.
    m_settings->Timer1->start();
}

} // namespace Pelloria

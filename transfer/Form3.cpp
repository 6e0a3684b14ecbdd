/*
 * Enrols one fingerprint from the PC's reader into the personnel table, under the ID typed in
 * Text1 and the finger chosen in Combo1. Form_Load resets the finger markers and the template
 * buffers, and picks the reader backend from reader.ini. Button8_Click opens the reader, hands it
 * every stored print and captures two images (three when the reader reports number 1). After the
 * first template it refuses a finger that matches a stored print, then merges the captures, packs
 * them and inserts the row. The Shape frames mark the chosen finger, and their "marked" property
 * is what markedShape reads back.
 */
#include "Form3.h"
#include "EscapeClose.h"
#include "MessageSeam.h"
#include "Numbers.h"
#include "PackedTemplate.h"
#include "PelloriaFolder.h"
#include "PersonnelDb.h"
#include "ReaderBackends.h"
#include "WindowBusy.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

namespace Pelloria {

namespace {

// The marked state is also kept in the "marked" dynamic property, so markedShape reads that
// instead of parsing the style sheet.
const char* kNormal = "background-color: palette(highlight); border-radius: 8px;";
const char* kMarked = "background-color: palette(highlighted-text); border-radius: 8px;";

} // namespace

Form3::Form3(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("PARMAKİZİ EKLE"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("ID NO"), this), 0, 0);
    Text1 = new QLineEdit(QStringLiteral("1"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    layout->addWidget(Text1, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("PARMAK NO"), this), 1, 0);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    // Items 0 to 9 read "1.Parmak" to "10.Parmak". The item index becomes the stored finger
    // number, so "1.Parmak" is stored as 0, and the lists in the settings window show it as "1".
    Combo1->setInsertPolicy(QComboBox::NoInsert); // a typed text names a finger of the list or none
    for (int i = 1; i <= 10; ++i)
        Combo1->addItem(QStringLiteral("%1.Parmak").arg(i));
    Combo1->setEditText(QStringLiteral("Parmak No"));
    layout->addWidget(Combo1, 1, 1);
    Button8 = new QPushButton(QStringLiteral("PARMAK OKU"), this);
    Button8->setObjectName(QStringLiteral("Button8"));
    layout->addWidget(Button8, 2, 0, 1, 2);
    Label13 = new QLabel(QStringLiteral("MESAJ"), this);
    Label13->setObjectName(QStringLiteral("Label13"));
    layout->addWidget(Label13, 3, 0, 1, 2);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setMinimumSize(120, 150);
    layout->addWidget(Image1, 0, 2, 4, 1);
    auto* hands = new QGridLayout;
    // Indices 0 to 4 are fingers 1 to 5 in columns 0 to 4, and index 5 is the left palm in row 2.
    // Indices 6 to 10 are fingers 6 to 10 in columns 7 to 11, and index 11 is the right palm. E.g.
    // i = 8 lands in 8 % 6 + 7 = column 9, above label 9. Column 6 stays empty as a gap.
    for (int i = 0; i < 12; ++i) {
        Shape[i] = new QFrame(this);
        Shape[i]->setObjectName(QStringLiteral("Shape%1").arg(i + 1));
        Shape[i]->setFixedSize(i == 5 || i == 11 ? QSize(40, 40) : QSize(16, 30));
        // Fingers 1..5 and the palm on the left, 6..10 and the palm on the right.
        hands->addWidget(Shape[i], i == 5 || i == 11 ? 2 : 0, i % 6 + (i >= 6 ? 7 : 0));
    }
    for (int f = 1; f <= 10; ++f)
        hands->addWidget(new QLabel(QString::number(f), this), 1, (f - 1) % 5 + (f > 5 ? 7 : 0));
    layout->addLayout(hands, 4, 0, 1, 3);
    connect(Combo1, &QComboBox::activated, this, &Form3::Combo1_Click);
    // Both signals are connected, so choosing the item that is already current still marks its
    // finger.
    connect(Combo1, &QComboBox::currentIndexChanged, this, &Form3::Combo1_Click);
    connect(Text1, &QLineEdit::editingFinished, this, &Form3::Text1_Validate);
    CloseOnEscape(this);
    connect(Button8, &QPushButton::clicked, this, &Form3::Button8_Click);
    // Form_Load runs last, once every widget exists and every signal is connected.
    Form_Load();
}

// An existing template buffer is kept, and only a missing one gets 356 zero words. The packed
// buffer is sized for the reader's word count.
void Form3::Form_Load() {
    ResetFingerMarkers();
    if (!m_templateBuffer.isValid())
        m_templateBuffer = QVariant::fromValue(QList<qint32>(356, 0));
    m_packedBuffer = QByteArray(PackedTemplate::packedLength(PackedTemplate::kWordsReader), '\0');
    Combo1->setCurrentIndex(0);
    // Called directly, because setting index 0 while it is already current emits no signal.
    Combo1_Click(0);
    QString error;
    m_reader.setBackend(ReaderBackends::fromSettings(
        ReaderSettings::readFile(PelloriaFolder::filePath("reader.ini")), error));
    if (!error.isEmpty())
        say(error);
}

void Form3::ResetFingerMarkers() {
    for (QFrame* s : Shape) {
        s->setStyleSheet(QString::fromLatin1(kNormal));
        s->setProperty("marked", false);
    }
}

// Indices 0 to 4 map to Shape 0 to 4, and indices 5 to 9 skip the left palm to Shape 6 to 10, e.g.
// index 7 ("8.Parmak") marks Shape[8]. An index outside 0 to 9, such as -1, changes nothing.
void Form3::Combo1_Click(int index) {
    if (index < 0 || index > 9)
        return;
    ResetFingerMarkers();
    QFrame* s = Shape[index <= 4 ? index : index + 1];
    s->setStyleSheet(QString::fromLatin1(kMarked));
    s->setProperty("marked", true);
}

// Returns the 1-based frame number, palms counted, so finger 6 gives 7. No mark gives 0.
int Form3::markedShape() const {
    for (int i = 0; i < 12; ++i)
        if (Shape[i]->property("marked").toBool())
            return i + 1;
    return 0;
}

// Only warns: a value outside 0 to 3000 stays in the field.
void Form3::Text1_Validate() {
    const qint64 v = Val(Text1->text());
    if (v < 0 || v > 3000)
        MsgBox(QStringLiteral("0-3000 arası bir değer girin"), MsgIcon::None, PelloriaTitle(), this);
}

void Form3::say(const QString& text) {
    Label13->setText(text);
    // Paints at once, because the enrolment steps run without returning to the event loop between
    // them.
    Label13->repaint();
}

void Form3::showImage(const QString& path) {
    Image1->setPixmap(QPixmap::fromImage(QImage(path)).scaled(Image1->size(), Qt::KeepAspectRatio));
    Image1->repaint();
}

// Polls presence every 5 ms, painting in between, until it equals the wanted state, and gives up
// after m_fingerWaitMs. A reader error returns true, so the following capture fails and finish
// shows the reason.
bool Form3::waitFinger(bool present) {
    // The window keeps painting while it waits, and the wait has an end.
    QDeadlineTimer deadline(m_fingerWaitMs);
    while (m_reader.IsFingerPresent() != present) {
        if (!m_reader.ReaderError().isEmpty())
            return true; // the reader failed: the next step ends the enrolment and says why
        if (deadline.hasExpired()) {
            say(QStringLiteral("Zaman Aşımı!"));
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

void Form3::Button8_Click() {
    // Guards against re-entry: waitFinger processes events, so a second click could otherwise
    // start a second enrolment.
    const WindowBusy running(m_busy, {Button8});
    if (!running.outer())
        return;
    // The finger is the one the list's text names, typed or chosen; a text that names none reads nothing.
    const int finger = Combo1->findText(Combo1->currentText().trimmed(), Qt::MatchFixedString);
    if (finger < 0) {
        say(QStringLiteral("Parmak No Seçin!"));
        return;
    }
    Combo1->setCurrentIndex(finger);
    QString path = Fpreader::privateImagePath();
    if (!m_reader.OpenReader()) {
        say(QStringLiteral("Cihaz Yok!"));
        return;
    }
    int number = 0;
    QString info;
    // The number the reader reports decides the step count: 1 asks for a third capture.
    if (!m_reader.GetReaderInfo(number, info)) {
        say(QStringLiteral("Cihaz Yok!"));
        m_reader.CloseReader();
        return;
    }
    QList<EnrollRow> rows;
    QString error;
    if (!PersonnelDb::rows(rows, &error)) {
        say(error);
        m_reader.CloseReader();
        return;
    }
    QList<QByteArray> stored;
    for (const EnrollRow& r : rows)
        stored.append(r.fpData);
    // Every stored print is handed to the reader, the empty ones included.
    m_reader.SetStoredTemplates(stored);
    m_reader.EnableCapture(1);
    // Used on every exit from here on; the earlier exits close the reader themselves.
    const auto finish = [&] {
        // A reader that can say why it failed has its reason shown after the window's own words.
        const QString reason = m_reader.ReaderError();
        if (!reason.isEmpty())
            say(QStringLiteral("%1: %2").arg(Label13->text(), reason));
        m_reader.EnableCapture(0);
        m_reader.CloseReader();
    };
    say(QStringLiteral("Parmak Okut(1)"));
    if (!waitFinger(true))
        return finish();
    if (!m_reader.CaptureImage(path)) {
        say(QStringLiteral("İmaj Gönd. Başarısız"));
        return finish();
    }
    showImage(path);
    if (!m_reader.MakeTemplate(0)) {
        say(QStringLiteral("Gönd. Başarısız!"));
        return finish();
    }
    // The duplicate check runs after the first template. A reader print is compared as stored, and
    // a word template is unpacked and sized to 356 words. Empty and unreadable entries are
    // skipped. The buffer is overwritten here, and MergeTemplates fills it again later.
    for (const EnrollRow& r : rows) {
        if (r.fpData.isEmpty())
            continue;
        if (Fpreader::isReaderPrint(r.fpData)) {
            m_templateBuffer = r.fpData;
        } else {
            QList<qint32> words;
            if (!PackedTemplate::unpack(r.fpData, PackedTemplate::kWordsReader, words))
                continue;
            words.resize(356);
            m_templateBuffer = QVariant::fromValue(words);
        }
        if (m_reader.MatchTemplate(m_templateBuffer)) {
            say(QStringLiteral("FP DOUBLE"));
            return finish();
        }
    }
    say(QStringLiteral("Parmağınızı Kaldırın"));
    if (!waitFinger(false))
        return finish();
    say(QStringLiteral("Parmak Okut! (2)"));
    if (!waitFinger(true))
        return finish();
    if (!m_reader.CaptureImage(path)) {
        say(QStringLiteral("İmaj Gönd. Başarısız!"));
        return finish();
    }
    showImage(path);
    if (!m_reader.MakeTemplate(1)) {
        say(QStringLiteral("Gönd. Başarısız!"));
        return finish();
    }
    if (number == 1) {
        say(QStringLiteral("Parmağınızı Çekin!"));
        if (!waitFinger(false))
            return finish();
        say(QStringLiteral("Parmak Okut! (3)"));
        if (!waitFinger(true))
            return finish();
        if (!m_reader.CaptureImage(path)) {
            say(QStringLiteral("Imaj Gön. Başarısız!"));
            return finish();
        }
        showImage(path);
        if (!m_reader.MakeTemplate(2)) {
            say(QStringLiteral("Gönd. Başarısız!"));
            return finish();
        }
    }
    if (!m_reader.MergeTemplates(m_templateBuffer)) {
        say(QStringLiteral("MergeCharerror"));
        return finish();
    }
    // The reader's own print is stored as its library serialised it; a template of words is packed.
    if (m_templateBuffer.typeId() == QMetaType::QByteArray)
        m_packedBuffer = m_templateBuffer.toByteArray();
    else
        m_packedBuffer =
            PackedTemplate::pack(m_templateBuffer.value<QList<qint32>>(), PackedTemplate::kWordsReader);
    // Rows from this window always use terminal number 1 and privilege 0. An ID that does not
    // parse as a number stops before the insert; the 0 to 3000 range is not checked here.
    EnrollRow row;
    row.eMachineNumber = 1;
    bool numberOk = false;
    row.enrollNumber = Text1->text().trimmed().toInt(&numberOk);
    row.fingerNumber = finger;
    row.privilege = 0;
    row.fpData = m_packedBuffer;
    if (!numberOk) {
        say(QStringLiteral("Kayıt Eklenemedi!"));
        return finish();
    }
    if (!PersonnelDb::insert(row, &error)) {
        say(QStringLiteral("Kayıt Eklenemedi!"));
        return finish();
    }
    say(QStringLiteral("Kayıt Ok!"));
    finish();
}

} // namespace Pelloria

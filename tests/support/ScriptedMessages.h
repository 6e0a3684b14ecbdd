#pragma once

#include "MessageSeam.h"

#include <QQueue>
#include <QString>
#include <QVector>
#include <functional>

// Records every box the program shows and answers questions, input boxes and file dialogs from queues.
// An unscripted question is answered No (or Cancel) and counted in `unanswered`.
class ScriptedMessages : public MessageSeam {
public:
    struct Box {
        QString title;
        QString text;
        MsgIcon icon;
        MsgButtons buttons;
        MsgAnswer defaultAnswer; // what Enter would give
    };

    ScriptedMessages() { MessageSeam::install(this); }
    ~ScriptedMessages() override { MessageSeam::install(nullptr); }

    QVector<Box> boxes;
    QQueue<MsgAnswer> answers;
    QQueue<QString> inputs;    // answers to input boxes; an empty queue cancels
    QQueue<QString> fileNames; // answers to file and folder dialogs; an empty queue cancels
    int unanswered = 0;
    // Run with each box while it is shown, as the program waits on it.
    std::function<void(const Box&)> whileShown;

    QString lastText() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
    QStringList texts() const;
    void clear() { boxes.clear(); }

    MsgAnswer box(QWidget* parent, const QString& title, const QString& text, MsgIcon icon,
                  MsgButtons buttons, MsgAnswer defaultAnswer) override;
    bool inputText(QWidget* parent, const QString& title, const QString& prompt, QString& value,
                   bool masked) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
};

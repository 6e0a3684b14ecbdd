/*
 * Each call records what it would show and takes its answer from the front of the matching queue.
 * Open, save and folder dialogs share fileNames, so answers go out in call order across all three.
 */
#include "ScriptedMessages.h"

QStringList ScriptedMessages::texts() const {
    QStringList t;
    for (const Box& b : boxes)
        t << b.text;
    return t;
}

MsgAnswer ScriptedMessages::box(QWidget*, const QString& title, const QString& text, MsgIcon icon,
                                MsgButtons buttons, MsgAnswer defaultAnswer) {
    boxes.push_back(Box{title, text, icon, buttons, defaultAnswer});
    if (whileShown)
        whileShown(boxes.last());
    // An Ok-only box is answered Ok without taking from answers and without counting as
    // unanswered.
    if (buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    if (!answers.isEmpty())
        return answers.dequeue();
    ++unanswered;
    // For example, YesNoCancel with an empty queue gives No rather than Cancel, and OkCancel gives
    // Cancel.
    return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::No
                                                                              : MsgAnswer::Cancel;
}

bool ScriptedMessages::inputText(QWidget*, const QString& title, const QString& prompt, QString& value,
                                 bool) {
    // An input box is recorded with its prompt as text, OkCancel and default Ok; whileShown is not
    // run for it.
    boxes.push_back(Box{title, prompt, MsgIcon::None, MsgButtons::OkCancel, MsgAnswer::Ok});
    // With the queue empty, value is left as it was and false is returned.
    if (inputs.isEmpty())
        return false;
    value = inputs.dequeue();
    return true;
}

QString ScriptedMessages::openFileName(QWidget*, const QString&, const QString&, const QString&) {
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedMessages::saveFileName(QWidget*, const QString&, const QString&, const QString&) {
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedMessages::existingDirectory(QWidget*, const QString&, const QString&) {
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

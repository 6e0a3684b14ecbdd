#pragma once

#include <QString>
#include <exception>
#include <string>

// An error as the operator sees it: description, number and source. Thrown by database and file steps
// and caught by a window's handler, which hands it to ShowErrorBox.
class AppError : public std::exception {
public:
    // The number shown as "Lost Server Connection." instead of the details.
    static constexpr qint64 LostConnection = -2147467259;
    static constexpr qint64 StatementFailed = -2147217900;

    AppError(QString description, qint64 number, QString source)
        : description(std::move(description)), number(number), source(std::move(source)),
          m_what(this->description.toStdString()) {}

    const char* what() const noexcept override { return m_what.c_str(); }

    QString description;
    qint64 number;
    QString source;
    bool dataBusy = false; // a wait for data that another workstation or program holds ran out

private:
    std::string m_what;
};

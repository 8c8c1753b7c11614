#pragma once
#include <QByteArray>
#include <QList>

class DbTransaction;

// A statement with '?' places and the values bound to them. The values are
// quoted and escaped by the connection when the statement is run.
struct SqlText {
    QByteArray text;
    QList<QByteArray> values;

    bool isEmpty() const { return text.isEmpty(); }
    // The statement as sent: every '?' outside quotes replaced by its value.
    QByteArray bind(DbTransaction& connection) const;
};

// Runs of blanks, tabs and line breaks become single blanks.
QByteArray collapseWhitespace(const QByteArray& sql);

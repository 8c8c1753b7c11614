#pragma once
#include "data/SqlText.h"

#include <QDate>
#include <QString>

// The search statement of the prescription lines of one branch over a range
// of days, both days whole.
SqlText searchStatement(const QByteArray& branchCode, const QDate& start, const QDate& end);

// A branch code must be a whole number to be compared with the tables'
// integer branch columns.
bool isWholeNumber(const QByteArray& text);
// A whole number that also fits in 64 bits: what the search accepts as a
// branch code; anything else gets branchCodeMessage().
bool isBranchCode(const QByteArray& text);
QString branchCodeMessage();

// "yyyy-mm-dd hh:mm:ss" for the first or last second of `day`.
QByteArray dayStartBound(const QDate& day);
QByteArray dayEndBound(const QDate& day);

#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>

// The update object of the prescription dataset: one statement per kind of
// row change, with ":name" places for the row's field values.
class UpdateSql {
  public:
    // Null unless it holds a number or a text. A text is seen where its
    // owner keeps it (the row's own bytes), so composing copies it only once,
    // into the statement.
    struct Value {
        std::optional<qint64> number;
        bool quoted = false; // 64-bit values are written in quotes
        std::optional<QByteArrayView> text;
    };
    // Gives the value of a named place; false when the name is unknown.
    using Lookup = std::function<bool(QByteArrayView name, Value& out)>;
    // Appends a text to `out` as a literal, quoted and escaped by the connection.
    using Quote = std::function<void(QByteArray& out, QByteArrayView text)>;

    QByteArray modifySql;
    QByteArray insertSql;
    QByteArray deleteSql;
    // The modify statement for a row whose record has siblings that other
    // rows show: narrowed further, to the record the row shows.
    QByteArray modifyOneOfSeveralSql;
    // When a row's statement matched no record, what its record holds now:
    // the quantity and whether the number is the row's, of the record of
    // the row's sale line (the one with the row's number first, for a
    // narrowed statement); no row when none is left.
    QByteArray recordNowSql;
    QByteArray recordNowOneOfSeveralSql;

    // `text` with every place replaced by its literal; after "WHERE" an
    // equality with a null becomes an IS NULL test. White space collapsed.
    // Text values need `quote`.
    static QByteArray compose(const QByteArray& text, const Lookup& lookup,
                              const Quote& quote = {});
    // The same statement appended to `out`, which may already hold others.
    static void composeInto(QByteArray& out, const QByteArray& text, const Lookup& lookup,
                            const Quote& quote = {});
};

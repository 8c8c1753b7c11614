/*
 * Describes the dataset's columns in one constant table indexed by the enumerators, from which a
 * reading matches the server's columns by name and checks their kinds before keeping rows.
 */
#pragma once
#include <array>

// The eleven fields of the prescription dataset, in order.
enum class ReceitaField {
    data_hora,
    descricao,
    nome_cliente_receita,
    nome_medico,
    num_receita,
    numlanc,
    operacao,
    quanti_uni,
    qtd_prod_receita,
    movment_id,
    filial_id,
};
// Must equal the number of table entries: a larger count leaves trailing entries with a null name,
// a smaller one does not compile.
inline constexpr int kReceitaFieldCount = 11;

enum class FieldKind { Text, Int32, Int64, DateTime };

struct FieldDef {
    const char* name;
    FieldKind kind;
    // A text column declared narrower than this fails the reading; a wider one is accepted.
    int width; // characters, for text fields
    bool readOnly;
    bool required;
    bool rightAligned;
};

// Entries follow the enumerators' order: qtd_prod_receita has value 8, so the ninth entry
// describes it.
inline constexpr std::array<FieldDef, kReceitaFieldCount> kReceitaFields{{
    {"data_hora", FieldKind::DateTime, 0, true, true, false},
    {"descricao", FieldKind::Text, 60, true, false, false},
    {"nome_cliente_receita", FieldKind::Text, 40, true, false, false},
    {"nome_medico", FieldKind::Text, 40, true, false, false},
    {"num_receita", FieldKind::Text, 10, true, false, false},
    {"numlanc", FieldKind::Int64, 0, true, true, true},
    {"operacao", FieldKind::Text, 10, true, false, false},
    {"quanti_uni", FieldKind::Int32, 0, true, true, true},
    {"qtd_prod_receita", FieldKind::Int32, 0, false, false, true},
    {"movment_id", FieldKind::Int64, 0, false, false, true},
    {"filial_id", FieldKind::Int32, 0, false, false, true},
}};

inline constexpr const FieldDef& fieldDef(ReceitaField f) {
    return kReceitaFields[int(f)];
}

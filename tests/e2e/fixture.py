"""The sales database the journeys run against, generated as SQL text.

Fixed days, so the journeys can type them:
  12/03/2024  DAY: the branch's ordinary day, a dozen lines among others that
              the search must pass over (other branches, deleted, cancelled,
              uncontrolled, transfers).
  13/03/2024  BAD_DAY: three lines, one whose prescription came in without a
              quantity: every apply stops there until it is filled in.
  05/2024     BIG_FIRST..BIG_LAST: 3,000 lines of the branch, for scrolling
              and for a long apply.
  15/03/2024  TWIN_DAY: a sale line with two prescriptions of the branch,
              TWIN_NUMBERS, each in a row of its own, between two plain lines.
Every listed line of the branch has a prescription number of its own, so a
journey finds a row by its "Nº Receita" text and checks the database by it.
The server refuses to store the quantity REFUSED_QTDE (an audit trigger), so
a journey can make one write of an apply fail, and takes SLOW_WRITE seconds
to store SLOW_QTDE, so an apply of many rows surely outlasts a few key
presses.
"""

import random

DATABASE = "farmacia"
SEED_DATABASE = "farmacia_e2e_seed"
BRANCH = 1

DAY = "12032024"
BAD_DAY = "13032024"
BIG_FIRST = "01052024"
BIG_LAST = "31052024"
BIG_ROWS = 3000
REFUSED_QTDE = 999
REFUSED_MESSAGE = "Quantidade bloqueada pela auditoria"
SLOW_QTDE = 8
SLOW_WRITE = 0.004
TWIN_DAY = "15032024"
TWIN_NUMBERS = ("770001", "770002")

GROUPS = [
    (1, "Medicamentos em geral", "N", "N"),
    (2, "Psicotrópicos (lista B1)", "S", "N"),
    (3, "Controle especial (lista C1)", "S", "N"),
    (4, "Antimicrobianos", "S", "N"),
    (5, "Entorpecentes (lista A)", "S", "N"),
    (6, "Perfumaria e higiene", "N", "N"),
    (7, "Retinoides (lista C2) - antigo", "S", "S"),
    (8, "Fitoterápicos", None, "N"),
]

# (id, group, description); 101.. controlled, 201.. not, 301.. passed over.
PRODUCTS = [
    (101, 2, "Clonazepam 2mg 30 comprimidos"),
    (102, 2, "Rivotril 2,5mg/ml Gotas 20ml"),
    (103, 2, "Alprazolam 0,5mg 30 comprimidos"),
    (104, 2, "Diazepam 10mg 20 comprimidos"),
    (105, 2, "Zolpidem 10mg 20 comprimidos revestidos"),
    (106, 3, "Fluoxetina 20mg 30 cápsulas"),
    (107, 3, "Sertralina 50mg 30 comprimidos"),
    (108, 3, "Escitalopram 10mg 30 comprimidos"),
    (109, 3, "Carbamazepina 200mg 20 comprimidos"),
    (110, 4, "Amoxicilina 500mg 21 cápsulas"),
    (111, 4, "Azitromicina 500mg 3 comprimidos"),
    (112, 4, "Cefalexina 500mg 8 cápsulas"),
    (113, 5, "Tramadol 50mg 10 cápsulas"),
    (114, 5, "Codeína + Paracetamol 30mg/500mg 12 comprimidos"),
    (115, 5, "Metilfenidato 10mg Caixa com 30 Comprimidos Revestidos Liberação Lenta"),
    (201, 1, "Dipirona Sódica 500mg 10 comprimidos"),
    (202, 1, "Losartana Potássica 50mg 30 comprimidos"),
    (203, 6, "Protetor Solar FPS 50 120ml"),
    (204, 8, "Maracujá + Passiflora Xarope 150ml"),
    (301, 7, "Isotretinoína 20mg 30 cápsulas"),
]
CONTROLLED = [p for p in PRODUCTS if 101 <= p[0] < 200]

DOCTORS = [
    (1, "Dr. José Araújo", "52341", "SP", "N"),
    (2, "Dra. Lúcia Magalhães", "78120", "SP", "N"),
    (3, "Dr. Antônio Brandão Simões", None, "MG", "N"),
    (4, "Dra. Fernanda Ribeiro Gonçalves", "112358", "SP", "N"),
    (5, "Dr. Sérgio Guimarães Lima", "66301", None, "N"),
    (6, "Dra. Maria das Graças Albuquerque Simões", "90412", "PE", "N"),
    (7, "Dr. João Batista Conceição", "23876", "SP", "N"),
    (8, "Dra. Márcia Assunção", "31415", "SP", "S"),
]
LIVE_DOCTORS = [d[0] for d in DOCTORS if d[4] == "N"]

BUYERS = [
    "João da Conceição", "Maria Antônia Gonçalves", "José Luís Patrício",
    "Ana Cláudia Brandão", "Sebastião Araújo Neto", "Luíza Fátima Gonçalves",
    "Conceição Aparecida de Sá Guimarães Melo", "Raimundo Nonato da Conceição",
    "Íris Côrtes", "Thaís Helena Guimarães", "André Luiz Magalhães",
    "Cecília Assunção Ribeiro", None,
]


def _lit(v):
    if v is None:
        return "NULL"
    if isinstance(v, (int, float)):
        return str(v)
    return "'" + str(v).replace("\\", "\\\\").replace("'", "''") + "'"


def _row(values):
    return "(" + ", ".join(_lit(v) for v in values) + ")"


class _Builder:
    def __init__(self):
        self.rng = random.Random(20240312)
        self.movments = []
        self.receitas = []
        self.sngpcs = []
        self.next_mov = 1
        self.next_numero = 310000
        self.numlanc = 880000

    def line(self, when, *, filial=BRANCH, dafilial=None, oper=2, produto=None,
             qtde="same", rec_filial=None, sngpc_filial=None, medico=None,
             apagado="N", cancelado="N", buyer="draw", numero="draw"):
        """One sale line with its prescription and controlled-sale records
        (rec_filial / sngpc_filial False: no such record). Returns the
        prescription number, or None when there is no prescription."""
        rng = self.rng
        mov = self.next_mov
        self.next_mov += 1
        self.numlanc += 1 + rng.randrange(3)
        prod = produto if produto is not None else rng.choice(CONTROLLED)[0]
        sold = rng.choice((1, 1, 1, 2, 2, 3))
        self.movments.append((mov, filial, dafilial, self.numlanc, prod, oper, sold,
                              "%d.%02d" % (rng.randrange(5, 90), rng.randrange(100)),
                              when, rng.choice(("caixa1", "caixa2", "gerente")), apagado,
                              cancelado))
        rec_filial = filial if rec_filial is None else rec_filial
        sngpc_filial = rec_filial if sngpc_filial is None else sngpc_filial
        got = None
        name = rng.choice(BUYERS) if buyer == "draw" else buyer
        if rec_filial is not False:
            if numero == "draw":
                self.next_numero += 1 + rng.randrange(7)
                numero = str(self.next_numero)
            doctor = medico or rng.choice(LIVE_DOCTORS)
            qty = sold if qtde == "same" else qtde
            self.receitas.append((mov, rec_filial, doctor, numero, qty, when[:10],
                                  "B" if prod <= 105 else "C"))
            # The row as the grid shows it.
            got = [
                "%s/%s/%s" % (when[8:10], when[5:7], when[0:4]),
                dict((p[0], p[2]) for p in PRODUCTS)[prod][:60],
                name or "",
                dict((d[0], d[1]) for d in DOCTORS)[doctor],
                numero,
                {2: "Vnd. Vista", 3: "Vnd. Prazo", 7: "Devolução"}.get(oper, ""),
                str(sold),
                "" if qty is None else str(qty),
            ]
        if sngpc_filial is not False:
            doc = None if name is None else "%02d.%03d.%03d-%d" % (
                rng.randrange(100), rng.randrange(1000), rng.randrange(1000), rng.randrange(10))
            self.sngpcs.append((mov, sngpc_filial, name, doc, "SSP", "SP",
                                rng.choice(("S", "N"))))
        return got

    def second_prescription(self, listed_row, numero, qtde):
        """Another prescription record of the branch for the last sale line,
        listed in a row of its own; returns that row."""
        last = self.receitas[-1]
        self.receitas.append((last[0], last[1], last[2], numero, qtde, last[5], last[6]))
        return listed_row[:4] + [numero] + listed_row[5:7] + [str(qtde)]


def build():
    """Returns (sql, listed): the SQL text, and for each fixed day the rows
    the search lists for the branch (the grid's eight texts), in insert order."""
    b = _Builder()
    listed = {DAY: [], BAD_DAY: [], TWIN_DAY: [], "big": []}

    # The ordinary day: twelve listed lines spread over the opening hours.
    for i in range(12):
        when = "2024-03-12 %02d:%02d:%02d" % (8 + i, 5 * i % 60, 17 * i % 60)
        oper = (2, 2, 3, 2, 7, 2, 3, 2, 2, 3, 2, 2)[i]
        extra = {5: dict(produto=115), 7: dict(buyer=None)}.get(i, {})
        listed[DAY].append(b.line(when, oper=oper, qtde=(1, 2, 1, 3, 1, 2, 1, 1, 2, 1, 0, 1)[i],
                                  **extra))
    # A line of branch 2 sold for branch 1: listed too.
    listed[DAY].append(b.line("2024-03-12 19:40:00", filial=2, dafilial=BRANCH,
                              rec_filial=BRANCH, qtde=2))
    # Lines the search passes over.
    passed_over = [
        dict(filial=2), dict(filial=3), dict(apagado="S"), dict(cancelado="S"),
        dict(oper=1), dict(oper=4), dict(produto=201), dict(produto=204),
        dict(produto=301), dict(rec_filial=2, sngpc_filial=2), dict(sngpc_filial=False),
        dict(medico=8),
    ]
    for i, kw in enumerate(passed_over):
        b.line("2024-03-12 %02d:30:00" % (9 + i % 9), **kw)
    b.line("2024-03-11 23:59:59")
    b.line("2024-03-14 00:00:00")

    # The day with a prescription that has no quantity yet.
    listed[BAD_DAY].append(b.line("2024-03-13 09:10:00", qtde=1))
    listed[BAD_DAY].append(b.line("2024-03-13 10:20:00", qtde=None))
    listed[BAD_DAY].append(b.line("2024-03-13 11:30:00", qtde=2))

    # May: the big range.
    for i in range(BIG_ROWS):
        day = 1 + i * 31 // BIG_ROWS
        secs = 8 * 3600 + (i * 37) % (12 * 3600)
        when = "2024-05-%02d %02d:%02d:%02d" % (day, secs // 3600, secs // 60 % 60, secs % 60)
        listed["big"].append(b.line(when, oper=b.rng.choice((2, 2, 2, 3, 7)),
                                    qtde=b.rng.choice((1, 1, 1, 2, 3))))
    for i in range(300):
        b.line("2024-05-%02d 15:00:00" % (1 + i % 31), filial=2)

    # A sale line with two prescriptions between two plain lines.
    twins = listed[TWIN_DAY]
    twins.append(b.line("2024-03-15 09:00:00", qtde=1))
    twins.append(b.line("2024-03-15 10:00:00", qtde=1, numero=TWIN_NUMBERS[0]))
    twins.append(b.second_prescription(twins[-1], TWIN_NUMBERS[1], 2))
    twins.append(b.line("2024-03-15 11:00:00", qtde=1))

    out = ["SET NAMES utf8mb4;"]
    out.append("INSERT INTO grupo (grupo_id, descricao, controlado, apagado) VALUES\n  "
               + ",\n  ".join(_row(g) for g in GROUPS) + ";")
    out.append("INSERT INTO produto (produto_id, grupo_id, descricao, codigo_barras, preco_venda, "
               "apagado) VALUES\n  " + ",\n  ".join(
                   _row((p, g, d, "7896%09d" % (p * 7919), "%d.90" % (p % 50 + 5), "N"))
                   for p, g, d in PRODUCTS) + ";")
    out.append("INSERT INTO medico (medico_id, nome, crm, uf, apagado) VALUES\n  "
               + ",\n  ".join(_row(d) for d in DOCTORS) + ";")

    def chunks(rows, n=500):
        for i in range(0, len(rows), n):
            yield rows[i:i + n]

    for part in chunks(b.movments):
        out.append("INSERT INTO movment (movment_id, filial_id, dafilial_id, numlanc, produto_id, "
                   "oper, quanti_uni, valor_unit, data_hora, usuario, apagado, cancelado) VALUES\n  "
                   + ",\n  ".join(_row(r) for r in part) + ";")
    for part in chunks(b.receitas):
        out.append("INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde, "
                   "data_receita, tipo_receita) VALUES\n  "
                   + ",\n  ".join(_row(r) for r in part) + ";")
    for part in chunks(b.sngpcs):
        out.append("INSERT INTO venda_sngpc (movment_id, filial_id, comprador_nome, "
                   "comprador_documento, comprador_orgao, comprador_uf, enviado) VALUES\n  "
                   + ",\n  ".join(_row(r) for r in part) + ";")
    out.append(
        "DELIMITER $$\n"
        "CREATE TRIGGER venda_receita_auditoria BEFORE UPDATE ON venda_receita FOR EACH ROW\n"
        "  IF NEW.qtde = %d THEN\n"
        "    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = %s;\n"
        "  ELSEIF NEW.qtde = %d THEN\n"
        "    DO SLEEP(%s);\n"
        "  END IF$$\n"
        "DELIMITER ;" % (REFUSED_QTDE, _lit(REFUSED_MESSAGE), SLOW_QTDE, SLOW_WRITE))
    return "\n".join(out) + "\n", listed

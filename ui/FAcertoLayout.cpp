#include "ui/FAcerto.h"

#include "data/UDM.h"
#include "ui/ButtonPictures.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/Guard.h"
#include "ui/ReceitaModel.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kClientWidth = 839;
constexpr int kClientHeight = 404;

QLabel* label(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QFrame* bevel(QWidget* parent, int x, int y, int w, int h) {
    auto* b = new QFrame(parent);
    b->setFrameShape(QFrame::VLine);
    b->setFrameShadow(QFrame::Sunken);
    b->setGeometry(x, y, w, h);
    return b;
}

QPushButton* button(QWidget* parent, const QString& text, const QString& picture, QSize size, int x,
                    int y) {
    auto* b = new QPushButton(text, parent);
    b->setIcon(QIcon(buttonPicture(picture)));
    b->setIconSize(size);
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(x, y, 115, 25);
    return b;
}
} // namespace

void TFAcerto::buildLayout() {
    setWindowTitle(QStringLiteral("Acerto (Versão 2.0.1.0 acima)"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    m_cellFont = font;
    m_cellBoldFont = font;
    m_cellBoldFont.setBold(true);

    GroupBox1 = new QGroupBox(QStringLiteral("Pesquisar"), this);
    GroupBox1->setGeometry(0, 332, kClientWidth, 72);
    Label2 = label(GroupBox1, QStringLiteral("De:"), 15, 34);
    dtInicio = new DateField(GroupBox1);
    dtInicio->setGeometry(39, 29, 121, 21);
    Label3 = label(GroupBox1, QStringLiteral("até:"), 172, 33);
    dtFim = new DateField(GroupBox1);
    dtFim->setGeometry(194, 29, 121, 21);
    Bevel2 = bevel(GroupBox1, 334, 14, 2, 50);
    Label1 = label(GroupBox1, QStringLiteral("Legenda"), 352, 15);
    QFont bold = font;
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->adjustSize();
    Shape1 = new QFrame(GroupBox1);
    Shape1->setGeometry(352, 35, 10, 12);
    Shape1->setStyleSheet(
        QStringLiteral("background-color: rgb(252, 253, 189); border: 1px solid black;"));
    Label4 = label(GroupBox1, QStringLiteral("Campos alteráveis"), 368, 34);
    Label5 = label(GroupBox1, QStringLiteral("Alterna foco (F4) "), 353, 50);
    Bevel1 = bevel(GroupBox1, 701, 14, 2, 49);
    BitBtn1 = button(GroupBox1, QStringLiteral("&Pesquisar (F3)"),
                     QStringLiteral(":/magnifier.xpm"), QSize(19, 18), 715, 13);
    BitBtn2 = button(GroupBox1, QStringLiteral("Atualizar Qtde (F5)"),
                     QStringLiteral(":/check.xpm"), QSize(16, 16), 715, 38);

    DBGrid1 = new DbGrid(&DM->QReceita, this);
    DBGrid1->setGeometry(0, -1, kClientWidth, 333);
    DBGrid1->setFont(font);
    QHeaderView* titles = DBGrid1->horizontalHeader();
    const QFontMetrics fm(font);
    DBGrid1->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    titles->setFixedHeight(fm.height() + 5);
    const int widths[ReceitaModel::kColumnCount] = {72, 166, 150, 132, 58, 81, 0, 64};
    for (int c = 0; c < ReceitaModel::kColumnCount; ++c)
        titles->resizeSection(c, widths[c]);
    // The sold quantity's width follows its field: ten digits, or its title.
    const int digits = 10 * fm.horizontalAdvance(QLatin1Char('0')) + 4;
    const int title = fm.horizontalAdvance(ReceitaModel::titleOf(6)) + 4;
    titles->resizeSection(6, std::max(digits, title));
    DBGrid1->onDrawColumnCell = [this](QPainter* p, const QRect& r, int col, ReceitaField f,
                                       bool selected, int row) {
        DBGrid1DrawColumnCell(p, r, col, f, selected, row);
    };

    setTabOrder(dtInicio, dtFim);
    setTabOrder(dtFim, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, DBGrid1);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn2Click(); }); });
    dtInicio->onKeyPress = [this](QChar key) { dtInicioKeyPress(key); };
    dtFim->onKeyPress = [this](QChar key) { dtFimKeyPress(key); };
    dtInicio->setFocus();
}

// Composes pictures of the window into one contact sheet: a title, then a grid of cells, each
// picture scaled to the cell's width with its caption beneath. Used by scripts/gallery.sh.
//
//   kc_contact_sheet OUTPUT.png COLUMNS CELL_WIDTH TITLE CAPTION=PICTURE.png...

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace {

// All sizes are in pixels; the gap separates the cells and also forms the sheet's outer margin.
constexpr int gap = 16;
constexpr int captionHeight = 26;
constexpr int titleHeight = 44;

struct Cell {
    QString caption;
    QImage picture;
};

// Exit code 2 marks a wrong command line, while main returns 1 for a picture that cannot be read
// or written.
int usage() {
    std::fprintf(stderr, "usage: kc_contact_sheet OUTPUT.png COLUMNS CELL_WIDTH TITLE "
                         "CAPTION=PICTURE.png...\n");
    return 2;
}

// Needs columns of at least 1, which main checks, since it divides by it. Every row gets the
// height of the tallest scaled picture: one of 1600 by 1000 in a cell 400 wide counts as 250.
QImage compose(const QString& title, const std::vector<Cell>& cells, int columns, int cellWidth) {
    int pictureHeight = 0;
    for (const Cell& cell : cells)
        pictureHeight = std::max(pictureHeight, cell.picture.height() * cellWidth /
                                                    std::max(1, cell.picture.width()));
    // Rounds up so that a part-filled last row gets its space: 5 cells in 2 columns make (5 + 1) /
    // 2 = 3 rows.
    const int rows = (int(cells.size()) + columns - 1) / columns;
    const int rowHeight = pictureHeight + captionHeight + gap;
    QImage sheet(gap + columns * (cellWidth + gap), titleHeight + rows * rowHeight + gap,
                 QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the background must be filled before anything is
    // drawn.
    sheet.fill(QColor(0xd8, 0xd8, 0xd8));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(u"Noto Sans"_qs);
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(gap, 0, sheet.width() - 2 * gap, titleHeight), Qt::AlignVCenter, title);
    font.setPixelSize(14);
    font.setBold(false);
    // The painter holds its own copy of the font, so the caption size takes effect only once it is
    // set again.
    painter.setFont(font);
    for (size_t index = 0; index < cells.size(); ++index) {
        // Fills row by row: with 2 columns of width 400, index 3 is column 1 of row 1, and x is 16
        // + 416 = 432.
        const int x = gap + int(index % columns) * (cellWidth + gap);
        const int y = titleHeight + int(index / columns) * rowHeight;
        const QImage scaled =
            cells[index].picture.scaledToWidth(cellWidth, Qt::SmoothTransformation);
        painter.drawImage(x, y, scaled);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        // Starts one pixel up and left and is one larger each way, so the outline surrounds the
        // picture without covering its edge.
        painter.drawRect(x - 1, y - 1, scaled.width() + 1, scaled.height() + 1);
        painter.setPen(Qt::black);
        // Placed by this picture's own height, so captions in one row may stand at different
        // heights.
        painter.drawText(QRect(x, y + scaled.height(), cellWidth, captionHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, cells[index].caption);
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    // The program name, four fixed arguments and at least one picture.
    if (arguments.size() < 6)
        return usage();
    bool columnsOk = false, widthOk = false;
    const int columns = arguments[2].toInt(&columnsOk);
    const int cellWidth = arguments[3].toInt(&widthOk);
    if (!columnsOk || !widthOk || columns < 1 || cellWidth < 16)
        return usage();
    std::vector<Cell> cells;
    for (const QString& argument : arguments.mid(5)) {
        // Splits at the first equals sign, so a path may contain one but a caption cannot:
        // "Main=a=b.png" gives "Main" and "a=b.png".
        const qsizetype split = argument.indexOf(u'=');
        if (split < 0)
            return usage();
        QImage picture(argument.mid(split + 1));
        // One unreadable picture ends the run before the sheet is composed, so no output is
        // written with a cell missing.
        if (picture.isNull()) {
            std::fprintf(stderr, "kc_contact_sheet: cannot read %s\n",
                         qPrintable(argument.mid(split + 1)));
            return 1;
        }
        cells.push_back({argument.left(split), picture});
    }
    if (!compose(arguments[4], cells, columns, cellWidth).save(arguments[1])) {
        std::fprintf(stderr, "kc_contact_sheet: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}

#include "list_view.h"

#include <QHeaderView>

#include "list_table_model.h"

namespace beanpod::gui {

ListView::ListView(app::ListTable& table, bool check_boxes, QWidget* parent)
    : QTreeView(parent), model_(new ListTableModel(table, check_boxes, this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Without a frame the columns of each list fill its width exactly, as the
    // widths were chosen for.
    setFrameShape(QFrame::NoFrame);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(0);
    const auto columns = table.columns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
        apply_width(c, columns[static_cast<std::size_t>(c)].width);
    connect(model_, &ListTableModel::column_width_changed, this, &ListView::apply_width);
    // A task asks for the row it works on to be shown: it becomes the
    // current, highlighted row and is scrolled into view.
    connect(model_, &ListTableModel::scroll_requested, this, [this](int row) {
        const QModelIndex index = model_->index(row, 0);
        setCurrentIndex(index);
        scrollTo(index);
    });
}

app::ListTable& ListView::table() const { return model_->table(); }

int ListView::current_row() const {
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void ListView::apply_width(int column, int width) {
    setColumnHidden(column, width <= 0);
    if (width > 0) header()->resizeSection(column, width);
}

}  // namespace beanpod::gui

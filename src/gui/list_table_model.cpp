/*
 * Adapts a core ListTable to a Qt table model whose views may only see changes on the GUI thread.
 * The table's listener can fire on any thread; it records each announcement into one Pending
 * record held in a shared Link under its mutex, and the first announcement after an apply posts a
 * single queued apply_pending. apply_pending takes the record, brings shown_rows_ into line with
 * the table's row count by one removal, an append or a reset, then emits dataChanged, width and
 * scroll signals. The destructor clears Link::model, so a listener call that comes late records
 * nothing.
 */
#include "list_table_model.h"

#include <QMetaObject>
#include <QPointer>
#include <QTextDocument>
#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "gbk_text.h"

namespace beanpod::gui {

// What the table announced since the last apply.
struct ListTableModel::Pending {
    // A Reset announcement overrides every other row change in the same batch.
    bool reset = false;
    bool rows_inserted = false;
    // Only the first row of each removal is kept; apply_pending follows a removal row by row only
    // when exactly one is pending.
    std::vector<int> removed_rows;  // single removals, in order
    // INT_MAX and -1 mark an empty span; apply_pending tests last_changed >= 0 before using it.
    int first_changed = INT_MAX;
    int last_changed = -1;
    std::vector<int> resized_columns;
    // -1 means no scroll was asked for; a later ScrollTo overwrites an earlier one, so only the
    // last one is applied.
    int scroll_row = -1;
};

// Shared with the table's listener, which may outlive the model by one call
// on a task thread: the listener only touches the model while `model` is set.
struct ListTableModel::Link {
    std::mutex mutex;
    ListTableModel* model = nullptr;
    Pending pending;
    // Set while a queued apply_pending is outstanding, so a burst of announcements posts one call;
    // apply_pending clears it under the same lock it takes the record with.
    bool posted = false;
};

ListTableModel::ListTableModel(app::ListTable& table, bool check_boxes, QObject* parent)
    : QAbstractTableModel(parent),
      table_(table),
      check_boxes_(check_boxes),
      link_(std::make_shared<Link>()) {
    link_->model = this;
    // Starting from the table's current count lets views show rows that already exist without an
    // insert notification.
    shown_rows_ = table_.row_count();
    // The listener holds the Link only weakly, so it never keeps the Link alive; once the model
    // and its Link are gone, lock() fails and the call returns.
    std::weak_ptr<Link> weak = link_;
    table_.set_listener([weak](app::ListTable::Change change, int first, int last, int column) {
        auto link = weak.lock();
        if (!link) return;
        // The check of model and the recording happen under one lock, so the destructor's clearing
        // cannot fall between them.
        std::lock_guard lock(link->mutex);
        if (!link->model) return;
        Pending& p = link->pending;
        using C = app::ListTable::Change;
        switch (change) {
            case C::Reset:
                p.reset = true;
                break;
            case C::RowsInserted:
                p.rows_inserted = true;
                break;
            case C::RowsRemoved:
                p.removed_rows.push_back(first);
                break;
            case C::CellChanged:
            case C::CheckChanged:
                // Cell and check changes merge into one span: changes on rows 9, 5 and 7 give
                // 5..9.
                p.first_changed = std::min(p.first_changed, first);
                p.last_changed = std::max(p.last_changed, last);
                break;
            case C::ColumnResized:
                p.resized_columns.push_back(column);
                break;
            case C::ScrollTo:
                p.scroll_row = first;
                break;
        }
        if (!link->posted) {
            link->posted = true;
            // Queued even on the GUI thread: a listener never re-enters the
            // model while the table is being changed.
            QMetaObject::invokeMethod(link->model, &ListTableModel::apply_pending,
                                      Qt::QueuedConnection);
        }
    });
}

ListTableModel::~ListTableModel() {
    {
        std::lock_guard lock(link_->mutex);
        link_->model = nullptr;
    }
    table_.set_listener(nullptr);
}

void ListTableModel::apply_pending() {
    Pending p;
    {
        std::lock_guard lock(link_->mutex);
        // Record and posted flag are swapped out together, so an announcement arriving after this
        // point posts a fresh apply.
        p = std::move(link_->pending);
        link_->pending = Pending{};
        link_->posted = false;
    }
    const int rows = table_.row_count();
    // Removals and clears first; anything the views cannot follow row by row
    // becomes a reset.
    bool do_reset = p.reset;
    if (!do_reset && !p.removed_rows.empty()) {
        // Example: shown_rows_ 10, one removal at row 3, the table now has 9 rows; then rows 3..3
        // are removed. Two removals, an insertion or a count that does not match fall back to a
        // reset.
        const int expected = shown_rows_ - static_cast<int>(p.removed_rows.size());
        if (p.removed_rows.size() == 1 && !p.rows_inserted && expected == rows &&
            p.removed_rows[0] < shown_rows_) {
            const int row = p.removed_rows[0];
            beginRemoveRows({}, row, row);
            shown_rows_ = rows;
            endRemoveRows();
        } else {
            do_reset = true;
        }
    }
    if (do_reset) {
        beginResetModel();
        shown_rows_ = rows;
        endResetModel();
    } else if (rows > shown_rows_) {
        beginInsertRows({}, shown_rows_, rows - 1);
        shown_rows_ = rows;
        endInsertRows();
    } else if (rows < shown_rows_) {
        beginResetModel();
        shown_rows_ = rows;
        endResetModel();
    }
    // After a reset the views re-read everything, so no dataChanged is needed; the span is clamped
    // to the rows shown, e.g. 5..20 with 12 rows gives 5..11.
    if (!do_reset && p.last_changed >= 0 && shown_rows_ > 0) {
        const int first = std::clamp(p.first_changed, 0, shown_rows_ - 1);
        const int last = std::clamp(p.last_changed, 0, shown_rows_ - 1);
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
    }
    for (int column : p.resized_columns)
        emit column_width_changed(column, table_.column_width(column));
    // A scroll to a row the views do not yet show is dropped.
    if (p.scroll_row >= 0 && p.scroll_row < shown_rows_) emit scroll_requested(p.scroll_row);
}

int ListTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_rows_;
}

int ListTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.column_count();
}

QVariant ListTableModel::data(const QModelIndex& index, int role) const {
    // Rows the table already has but the views have not been told about yet return nothing.
    if (!index.isValid() || index.row() >= shown_rows_) return {};
    if (role == Qt::DisplayRole) return from_gbk(table_.cell(index.row(), index.column()));
    if (role == Qt::ToolTipRole) {
        // A tooltip renders any text that looks like markup, and cells hold
        // what JD and the maker's service sent: such a text goes as escaped
        // markup of itself, one line as a plain tooltip is.
        const QString text = from_gbk(table_.cell(index.row(), index.column()));
        // Text that does not look like markup goes out unchanged.
        if (!Qt::mightBeRichText(text)) return text;
        return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
               QStringLiteral("</p>");
    }
    if (role == Qt::CheckStateRole && check_boxes_ && index.column() == 0)
        return table_.checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ListTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || !check_boxes_ || index.column() != 0)
        return false;
    // Reports success for any accepted index, without checking the row against the table.
    table_.set_checked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ListTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (check_boxes_ && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const auto columns = table_.columns();
    // Sections beyond the table's columns get no caption.
    if (section < 0 || section >= static_cast<int>(columns.size())) return {};
    return from_gbk(columns[static_cast<std::size_t>(section)].caption);
}

}  // namespace beanpod::gui

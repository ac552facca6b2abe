#pragma once
// A Qt table model over a core ListTable.
//
// The table may be written from a task thread; its announcements arrive on
// that thread with no lock held. They are gathered into one pending record
// and applied on the GUI thread by a single queued call, so a task appending
// thousands of rows costs the GUI one update, not thousands. The row count
// the views see changes only on the GUI thread, inside begin/end calls.

#include <QAbstractTableModel>
#include <memory>
#include "app/list_table.h"

namespace beanpod::gui {

class ListTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // With check_boxes, column 0 carries a check box bound to the row's check flag.
    ListTableModel(app::ListTable& table, bool check_boxes, QObject* parent = nullptr);
    ~ListTableModel() override;

    app::ListTable& table() { return table_; }
    bool has_check_boxes() const { return check_boxes_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Applies what the table announced so far; normally runs by itself from
    // the event loop.
    void apply_pending();

signals:
    void column_width_changed(int column, int width);
    void scroll_requested(int row);

private:
    struct Pending;
    struct Link;

    app::ListTable& table_;
    const bool check_boxes_;
    int shown_rows_ = 0;
    std::shared_ptr<Link> link_;
};

}  // namespace beanpod::gui

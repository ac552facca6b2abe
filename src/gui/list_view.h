#pragma once
// A list view of the forms: a flat tree view over a ListTableModel, with the
// table's pixel column widths (0 hides a column) and uniform row heights so
// that 100,000 rows scroll smoothly.

#include <QTreeView>
#include "app/list_table.h"

namespace beanpod::gui {

class ListTableModel;

class ListView final : public QTreeView {
    Q_OBJECT
public:
    ListView(app::ListTable& table, bool check_boxes, QWidget* parent = nullptr);

    ListTableModel* table_model() const { return model_; }
    app::ListTable& table() const;
    // The current row, or -1.
    int current_row() const;

private:
    void apply_width(int column, int width);

    ListTableModel* model_;
};

}  // namespace beanpod::gui

#pragma once
// A table whose cells the user edits in place, and which says when an edit is open: a pane does
// not redraw under the user's typing (a redraw would put the stored text back into the editor).

#include <QAbstractItemDelegate>
#include <QTableWidget>

#include <functional>

namespace murmurly::ui {

class EditableTable : public QTableWidget {
public:
    EditableTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {
        connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
            if (onEditorClosed) onEditorClosed();
        });
    }
    bool editing() const { return state() == QAbstractItemView::EditingState; }
    // After an edit ends, committed or not.
    std::function<void()> onEditorClosed;
};

}  // namespace murmurly::ui

#pragma once
// Tab 4, "说明(必看)": the usage instructions and the maker's links.

#include <QString>
#include <QWidget>

class QLabel;

namespace beanpod::gui {

class ClickableLabel;

class GuideTab final : public QWidget {
    Q_OBJECT
public:
    explicit GuideTab(const QString& maker_site, QWidget* parent = nullptr);

    // The instructions as written, with CR LF line breaks.
    static QString usage_text();

    // "标签37": opens the maker's site.
    ClickableLabel* guide_link() const { return guide_link_; }
    // "简单超文本框1": links to the maker's site.
    QLabel* site_links() const { return site_links_; }

private:
    ClickableLabel* guide_link_ = nullptr;
    QLabel* site_links_ = nullptr;
};

}  // namespace beanpod::gui

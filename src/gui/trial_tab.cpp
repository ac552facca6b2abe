#include "trial_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "clickable_label.h"
#include "controls.h"
#include "gbk_text.h"
#include "list_view.h"

namespace beanpod::gui {

std::vector<app::ListColumn> TrialTab::trial_columns() {
    const std::pair<const char16_t*, int> columns[] = {
        {u"ID", 50},       {u"商品名称", 228}, {u"京东价格", 60}, {u"份数", 60},
        {u"试用类型", 60}, {u"申请状态", 70},  {u"试用ID", 0},    {u"商品ID", 0},
        {u"商品图片", 0},  {u"店铺ID", 0},
    };
    std::vector<app::ListColumn> result;
    for (const auto& [caption, width] : columns)
        result.push_back({to_gbk(QString::fromUtf16(caption)), width});
    return result;
}

TrialTab::TrialTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate, QWidget* parent)
    : QWidget(parent),
      context_(context),
      hooks_(hooks),
      gate_(gate),
      trial_list_(std::make_unique<app::ListTable>(trial_columns())) {
    view_ = new ListView(*trial_list_, true, this);
    view_->setObjectName(QStringLiteral("超级列表框_试用"));
    view_->setGeometry(on_page(0, 22, 529, 522));

    // Categories: "全部分类" with the trial type beside it, then two columns of six.
    make_check(this, QStringLiteral("选择框_试用_试用全部"), QStringLiteral("全部分类"),
               on_page(535, 203, 80, 18));
    auto* type = new QComboBox(this);
    type->setObjectName(QStringLiteral("组合框_试用类型"));
    type->setGeometry(on_page(617, 202, 78, 20));
    type->addItem(QStringLiteral("免费试用"), 1);
    type->addItem(QStringLiteral("闪电试"), 3);
    type->addItem(QStringLiteral("30天试用"), 5);
    type->setCurrentIndex(0);
    const char16_t* const categories[] = {u"家用电器", u"手机数码", u"电脑办公", u"家居家装",
                                          u"个护美妆", u"服饰鞋包", u"母婴玩具", u"生鲜美食",
                                          u"图书音像", u"钟表奢品", u"食品饮料", u"更多惊喜"};
    for (int i = 0; i < 12; ++i) {
        const QString caption = QString::fromUtf16(categories[i]);
        make_check(this, QStringLiteral("选择框_试用_") + caption, caption,
                   on_page(535 + (i % 2) * 82, 224 + (i / 2) * 18, 80, 18));
    }

    // Prices: off at start, and with them the price range.
    make_check(this, QStringLiteral("选择框_是否显示试用商品价格"),
               QStringLiteral("是否显示商品价格"), on_page(535, 333, 160, 18));
    auto* slow = make_label(this, QString(), QStringLiteral("勾选后会减缓加载速度"),
                            on_page(552, 351, 143, 16));
    slow->setStyleSheet(QStringLiteral("color: #808080;"));
    make_label(this, QString(), QStringLiteral("价格："), on_page(535, 371, 36, 16));
    auto* low = make_edit(this, QStringLiteral("编辑框_试用价格最低"), QString(),
                          on_page(571, 369, 50, 20));
    make_label(this, QString(), QStringLiteral("-"), on_page(624, 371, 8, 16));
    auto* high = make_edit(this, QStringLiteral("编辑框_试用价格最高"), QString(),
                           on_page(633, 369, 50, 20));
    make_label(this, QString(), QStringLiteral("元"), on_page(685, 371, 12, 16));
    low->setEnabled(false);
    high->setEnabled(false);
    make_button(this, QStringLiteral("按钮_开始获取试用商品"), QStringLiteral("开始获取"),
                on_page(535, 393, 160, 24));

    // Thumbnail of the current row, the trial centre's links and the application options.
    auto* thumbnail =
        make_picture_box(this, QStringLiteral("图片框_试用缩略图"), on_page(535, 421, 76, 76));
    thumbnail->setFrameShape(QFrame::Box);
    thumbnail->setStyleSheet(QStringLiteral("color: #c0c0c0;"));
    make_link_label(this, QStringLiteral("标签30"), QStringLiteral("京东试用中心"),
                    on_page(617, 423, 78, 16));
    make_link_label(this, QStringLiteral("标签29"), QStringLiteral("我申请的试用"),
                    on_page(617, 443, 78, 16));
    make_check(this, QStringLiteral("选择框_随机试用间隔"), QStringLiteral("随机间隔"),
               on_page(617, 463, 78, 18));
    make_label(this, QString(), QStringLiteral("申请间隔："), on_page(535, 503, 60, 16));
    make_edit(this, QStringLiteral("编辑框_试用申请延迟"), QStringLiteral("5"),
              on_page(595, 501, 34, 20));
    make_label(this, QString(), QStringLiteral("秒"), on_page(631, 503, 14, 16));
    make_button(this, QStringLiteral("按钮_试用全选"), QStringLiteral("全选"),
                on_page(649, 499, 46, 24));
    make_button(this, QStringLiteral("按钮_开始申请试用"), QStringLiteral("开始申请"),
                on_page(535, 525, 160, 24));

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("试用商品列表菜单"));
    for (const char16_t* item :
         {u"申请该商品", u"删除该商品", u"清空列表", u"打开试用详情页", u"打开商品详情页"})
        menu_->addAction(QString::fromUtf16(item))->setObjectName(QString::fromUtf16(item));
}

TrialTab::~TrialTab() {
    // The view's model listens to the list: it goes before the list does.
    delete view_;
}

}  // namespace beanpod::gui

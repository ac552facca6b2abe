#include "report_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "controls.h"
#include "gbk_text.h"
#include "list_view.h"

namespace beanpod::gui {

std::vector<app::ListColumn> ReportTab::report_columns() {
    return {{to_gbk(QStringLiteral("ID")), 40},
            {to_gbk(QStringLiteral("商品名称")), 348},
            {to_gbk(QStringLiteral("发布时间")), 118},
            {to_gbk(QStringLiteral("报告链接")), 0},
            {to_gbk(QStringLiteral("商品链接")), 0}};
}

QString ReportTab::keyword_placeholder() { return QStringLiteral("输入搜索关键词"); }

ReportTab::ReportTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate, QWidget* parent)
    : QWidget(parent),
      context_(context),
      hooks_(hooks),
      gate_(gate),
      report_list_(std::make_unique<app::ListTable>(report_columns())) {
    view_ = new ListView(*report_list_, false, this);
    view_->setObjectName(QStringLiteral("超级列表框_试用报告"));
    view_->setGeometry(on_page(0, 22, 529, 522));

    make_label(this, QStringLiteral("标签_服务器试用报告数量"), QStringLiteral("总报告数：78203条"),
               on_page(535, 210, 161, 16));
    make_label(this, QStringLiteral("标签_试用报告下载进度"), QStringLiteral("获取进度：0/0页"),
               on_page(535, 232, 161, 16));
    make_label(this, QStringLiteral("标签_试用相关条数"), QStringLiteral("相关条数：0条"),
               on_page(535, 254, 161, 16));
    // The keyword box's initial text is a real text (the focus handlers empty
    // and refill it), not a Qt placeholder.
    make_edit(this, QStringLiteral("编辑框_报告采集关键词"), keyword_placeholder(),
              on_page(535, 280, 160, 22));
    make_button(this, QStringLiteral("按钮_获取试用报告"), QStringLiteral("开始采集"),
                on_page(535, 308, 160, 26));
    auto* note = make_label(this, QStringLiteral("标签32"), QString(), on_page(535, 346, 161, 100));
    note->setText(QStringLiteral("使用说明：\r\n\r\n输入关键词后进行采集，\r\n采集完成后右键点击商"
                                 "品\r\n名称选择->查看试用详情\r\n即可")
                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("试用报告菜单"));
    for (const char16_t* item : {u"查看试用报告", u"查看相关商品", u"清空报告列表"})
        menu_->addAction(QString::fromUtf16(item))->setObjectName(QString::fromUtf16(item));
}

ReportTab::~ReportTab() {
    // The view's model listens to the list: it goes before the list does.
    delete view_;
}

}  // namespace beanpod::gui

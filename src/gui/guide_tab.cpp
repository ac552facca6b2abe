/*
 * Builds the fixed-layout guide page: a read-only box with the usage instructions, a grey column
 * of bars as a divider, a caption and a picture box, and two link labels. Every place goes through
 * on_page, so the controls keep page coordinates. The site links are rich text whose targets are
 * built from the maker's site, or bare captions when no site is given.
 */
#include "guide_tab.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>

#include "clickable_label.h"
#include "controls.h"

namespace beanpod::gui {

QString GuideTab::usage_text() {
    return QStringLiteral(
        "关注领京豆：选择->列表模式<-或->穷举模式<-\r\n\r\n一、列表模式\r\n"
        "    "
        "先导入京东店铺数据->采集云端数据<-"
        "或通过网址、剪辑版或文件导入（无格式要求，只要文本中包含店铺链接即可导入）\r\n"
        "    导入完成后点击->开始领取<-即可\r\n"
        "    采集完后可选->指定初始ID<-并输入起始数，即可从列表中指定位置开始领取\r\n"
        "    已领取过的店铺会存储在本地，再次领取会自动跳过已领过的店铺\r\n\r\n二、穷举模式\r\n"
        "    输入起始ID和穷举次数后点击->开始领取<-即可\r\n"
        "    "
        "推荐大家多使用此功能，穷举到有礼包的店铺会自动上传到服务器，供大家领取\r\n\r\n签到领京豆："
        "\r\n\r\n"
        "    导入店铺链接后点击->开始领取<-即可\r\n"
        "    "
        "导入方式同上，推荐使用剪辑版导入，打开有签到链接的网页CTRL+A全选后CTRL+C复制，点击->"
        "剪辑版导入<-即可\r\n\r\n"
        "京东试用申请：\r\n\r\n"
        "    "
        "选择要采集的->试用分类<-并选择过滤条件，点击->开始获取<-，点击->全选<-"
        "或手动选择要申请的商品，点击->开始申请<-即可");
}

GuideTab::GuideTab(const QString& maker_site, QWidget* parent) : QWidget(parent) {
    make_label(this, QStringLiteral("标签35"), QStringLiteral("使用说明："),
               on_page(4, 42, 120, 16));
    auto* usage = new QPlainTextEdit(this);
    usage->setObjectName(QStringLiteral("编辑框1"));
    usage->setGeometry(on_page(4, 62, 517, 394));
    usage->setReadOnly(true);
    // A text document breaks lines at LF; the CR of each CR LF would show as a box.
    usage->setPlainText(usage_text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // The divider label is 7 pixels wide and 522 tall. With 15-pixel line spacing it gets 522 / 15
    // = 34 bars, joined by newlines.
    auto* bar = make_label(this, QStringLiteral("标签34"), QString(), on_page(527, 22, 7, 522));
    // As many "|" as there are lines in its height.
    bar->setText(QStringList(bar->height() / bar->fontMetrics().lineSpacing(), QStringLiteral("|"))
                     .join(QLatin1Char('\n')));
    bar->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette grey = bar->palette();
    grey.setColor(QPalette::WindowText, QColor(0xb0, 0xb0, 0xb0));
    bar->setPalette(grey);

    auto* promo = make_label(
        this, QStringLiteral("标签36"),
        QStringLiteral("beanpod 京豆助手\n关注店铺领京豆、店铺签到、\n试用申请，一站完成。"),
        on_page(537, 212, 158, 52));
    promo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* picture = make_picture_box(this, QStringLiteral("图片框1"), on_page(537, 272, 164, 51));
    picture->setFrameShape(QFrame::Box);
    picture->setText(QStringLiteral("beanpod"));
    // The palette copy made for the divider is reused here, now with a darker grey, for the
    // picture box's placeholder text.
    grey.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    picture->setPalette(grey);
    auto* links = site_links_ =
        make_label(this, QStringLiteral("简单超文本框1"), QString(), on_page(537, 332, 158, 16));
    links->setTextFormat(Qt::RichText);
    // A click emits linkActivated instead of opening the address, so whoever holds site_links()
    // decides what a click does.
    links->setOpenExternalLinks(false);
    if (!maker_site.isEmpty()) {
        const QString base = QStringLiteral("https://") + maker_site;
        links->setText(
            QStringLiteral("<a href=\"%1\">官方网站</a> | <a href=\"%1/forum\">使用教程</a>")
                .arg(base.toHtmlEscaped()));
    } else {
        links->setText(QStringLiteral("官方网站 | 使用教程"));
    }
    guide_link_ = make_link_label(this, QStringLiteral("标签37"),
                                  QStringLiteral("详情使用说明请前往汇利坊论坛查看"),
                                  on_page(537, 356, 158, 34));
    // Wrapping lets the caption break over the label's 34-pixel height instead of being cut off.
    guide_link_->setWordWrap(true);
}

}  // namespace beanpod::gui

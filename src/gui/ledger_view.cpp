/*
 * Shows the account's ledger in a window of its own: a chart of the last kDays days, a summary
 * line, and a table of the latest kRuns runs. reload() opens the account store, reads days,
 * balances and runs from the context's ledger, fills the summary and table, and schedules a
 * repaint. The constructor calls it once; later refreshes must call it again. LedgerChart holds
 * the view by reference and paints only from days(), so it draws whatever the last reload stored.
 */
#include "ledger_view.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"

namespace beanpod::gui {
namespace {

// The three jobs' names as the tabs call them, by ledger column.
const QString kColumnNames[app::kLedgerColumns] = {
    QStringLiteral("关注领豆"), QStringLiteral("签到领豆"), QStringLiteral("试用")};

// Compares the code with each Job's code to pick the tab's name; any other code is shown as
// stored.
QString job_name(const std::string& code) {
    if (code == app::job_code(app::Job::Gifts)) return kColumnNames[0];
    if (code == app::job_code(app::Job::SignIn)) return kColumnNames[1];
    if (code == app::job_code(app::Job::TrialApply)) return kColumnNames[2];
    return QString::fromStdString(code);
}

// How a run ended, by its end code; a run that never ended says so.
QString end_name(const app::LedgerRun& run) {
    if (!run.finished) return QStringLiteral("未结束");
    // A linear scan over eight known kinds; an end code matching none of them is shown verbatim.
    static const std::pair<app::EndKind, const char*> kNames[] = {
        {app::EndKind::Finished, "完成"},          {app::EndKind::Stopped, "已停止"},
        {app::EndKind::NoReply, "京东无响应"},     {app::EndKind::LimitReached, "达到上限"},
        {app::EndKind::NotLoggedIn, "未登陆"},     {app::EndKind::SessionExpired, "登陆已过期"},
        {app::EndKind::NothingToDo, "无可执行项"}, {app::EndKind::Failed, "失败"},
    };
    for (const auto& [kind, name] : kNames)
        if (app::end_code(kind) == run.end_code) return QString::fromUtf8(name);
    return QString::fromStdString(run.end_code);
}

// One hue per job, taken from the palette's highlight so that the bars
// follow a dark or light theme.
QColor column_color(const QPalette& palette, int column) {
    // A highlight with no hue (hslHue() returns -1 for greys) falls back to 210. Each column turns
    // the hue a third of the circle: from 210, columns 0, 1 and 2 get 210, 330 and 90. Saturation
    // is raised to at least 120 and lightness kept within 90 to 150, so the bars stay visible on
    // either theme.
    const QColor base = palette.color(QPalette::Highlight);
    const int hue = base.hslHue() < 0 ? 210 : base.hslHue();
    return QColor::fromHsl((hue + column * 120) % 360, std::max(base.hslSaturation(), 120),
                           std::clamp(base.lightness(), 90, 150));
}

}  // namespace

// Paints one stacked bar per day, scaled to the largest daily total. Over the bars it draws a line
// of the day-end balance, which has its own right-hand scale.
class LedgerChart final : public QWidget {
public:
    explicit LedgerChart(const LedgerView& view, QWidget* parent) : QWidget(parent), view_(view) {
        setMinimumHeight(220);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Base));
        const auto& days = view_.days();
        // An empty list must stop here: slot divides by days.size(), and the label loop indexes
        // days.size() - 1.
        if (days.empty()) {
            p.setPen(pal.color(QPalette::Text));
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("暂无记录"));
            return;
        }
        const QFontMetrics metrics(font());
        // Margins are sized from digit widths: five digits on the left for the bean axis, seven on
        // the right for the balance, and one text line above for the legend and below for the day
        // labels.
        const int left = metrics.horizontalAdvance(QStringLiteral("00000")) + 8;
        const int right = metrics.horizontalAdvance(QStringLiteral("0000000")) + 8;
        const int top = metrics.height() + 10;
        const int bottom = metrics.height() + 8;
        const QRect plot(left, top, width() - left - right, height() - top - bottom);
        if (plot.width() < 20 || plot.height() < 20) return;

        // Starting at 1 keeps the bar scale's divisor non-zero when every day won nothing.
        long long most = 1;
        for (const auto& day : days) most = std::max(most, day.total_beans());
        // Legend along the top.
        int x = left;
        // Each legend entry is a 10-pixel swatch, a 4-pixel gap and its name, then 6 pixels of
        // spacing. x ends after the last entry, where the balance key is drawn.
        for (int c = 0; c < app::kLedgerColumns; ++c) {
            p.fillRect(QRect(x, 4, 10, 10), column_color(pal, c));
            p.setPen(pal.color(QPalette::Text));
            p.drawText(x + 14, 4 + metrics.ascent() - 2, kColumnNames[c]);
            x += 20 + metrics.horizontalAdvance(kColumnNames[c]);
        }
        const QColor line_color = pal.color(QPalette::Link);
        p.setPen(QPen(line_color, 2));
        p.drawLine(x, 9, x + 14, 9);
        p.setPen(pal.color(QPalette::Text));
        p.drawText(x + 18, 4 + metrics.ascent() - 2, QStringLiteral("京豆余额"));

        // Grid and the left axis (beans won per day).
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(plot.adjusted(0, 0, -1, -1));
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRect(0, plot.top() - metrics.height() / 2, left - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(most));
        p.drawText(QRect(0, plot.bottom() - metrics.height() / 2, left - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));

        // Bars: one stack per day, each job its colour.
        const double slot = double(plot.width()) / double(days.size());
        // Each day gets an equal slot of the plot width, with a bar 70% as wide but at least one
        // pixel. For example, 300 pixels over 30 days gives 10-pixel slots with 7-pixel bars
        // centred in them.
        const double bar = std::max(1.0, slot * 0.7);
        for (std::size_t i = 0; i < days.size(); ++i) {
            double y = plot.bottom() + 1;
            const double x0 = plot.left() + slot * double(i) + (slot - bar) / 2;
            for (int c = 0; c < app::kLedgerColumns; ++c) {
                // Heights are relative to the busiest day, within the plot height less 2 so the
                // tallest stack stays inside the frame. With most = 200 and a plot 182 high, 50
                // beans give 45 pixels. Jobs with nothing are skipped.
                const double h = double(days[i].beans[c]) / double(most) * (plot.height() - 2);
                if (h <= 0) continue;
                y -= h;
                p.fillRect(QRectF(x0, y, bar, h), column_color(pal, c));
            }
        }
        // Day labels: first, middle, last.
        for (const std::size_t i : {std::size_t(0), days.size() / 2, days.size() - 1}) {
            const QString label = QString::fromStdString(days[i].day.substr(5));
            // Labels are centred under their slot but clamped inside the plot. With a single day,
            // all three indices are 0 and the label is drawn three times on the same spot.
            const int cx = plot.left() + int(slot * (double(i) + 0.5));
            const int w = metrics.horizontalAdvance(label);
            p.drawText(std::clamp(cx - w / 2, plot.left(), plot.right() - w),
                       plot.bottom() + metrics.ascent() + 4, label);
        }

        // The balance: the right axis, a line through each day's end.
        std::vector<std::pair<double, long long>> points;
        // Only days that carry a balance get a point, so the line joins the days with readings and
        // passes over the rest.
        for (std::size_t i = 0; i < days.size(); ++i)
            if (days[i].balance)
                points.emplace_back(plot.left() + slot * (double(i) + 0.5), *days[i].balance);
        if (points.empty()) return;
        long long low = points.front().second;
        long long high = low;
        for (const auto& point : points) {
            low = std::min(low, point.second);
            high = std::max(high, point.second);
        }
        // One value (a single day, or a balance that did not move) sits in
        // the middle of the axis and is the only figure on it.
        const bool flat = high == low;
        // Widening by one on each side keeps high - low non-zero. A single reading of 500 becomes
        // low 499 and high 501, which places it mid-axis.
        if (flat) {
            high += 1;
            low -= 1;
        }
        // Maps a balance into the plot with a 4-pixel margin: low lands 4 pixels above the bottom,
        // and high 4 pixels below the top.
        const auto y_of = [&](long long balance) {
            return plot.bottom() - 4 -
                   double(balance - low) / double(high - low) * (plot.height() - 8);
        };
        QPainterPath path;
        path.moveTo(points.front().first, y_of(points.front().second));
        for (const auto& point : points) path.lineTo(point.first, y_of(point.second));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(line_color, 2));
        p.drawPath(path);
        // A dot for each day's reading, so that a single day shows too.
        p.setBrush(line_color);
        for (const auto& point : points)
            p.drawEllipse(QPointF(point.first, y_of(point.second)), 3, 3);
        p.setBrush(Qt::NoBrush);
        p.setPen(line_color);
        const auto axis_label = [&](long long balance) {
            p.drawText(QRect(plot.right() + 4, int(y_of(balance)) - metrics.height() / 2, right - 4,
                             metrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::number(balance));
        };
        // low + 1 undoes the widening above, giving back the one balance.
        if (flat) {
            axis_label(low + 1);
        } else {
            axis_label(high);
            axis_label(low);
        }
    }

private:
    const LedgerView& view_;
};

// Qt::Window makes the view a separate top-level window even though it has a parent, rather than a
// child drawn inside it.
LedgerView::LedgerView(app::AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context) {
    setObjectName(QStringLiteral("LedgerView"));
    setWindowTitle(QStringLiteral("京豆账本"));
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("近30天每日获得京豆与京豆余额"), this);
    layout->addWidget(heading);
    chart_ = new LedgerChart(*this, this);
    layout->addWidget(chart_, 3);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("LedgerSummary"));
    layout->addWidget(summary_);
    layout->addWidget(new QLabel(QStringLiteral("最近运行"), this));
    table_ = new QTableWidget(0, 5, this);
    table_->setObjectName(QStringLiteral("LedgerRuns"));
    table_->setHorizontalHeaderLabels({QStringLiteral("开始时间"), QStringLiteral("任务"),
                                       QStringLiteral("结果"), QStringLiteral("尝试"),
                                       QStringLiteral("京豆")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 140);
    table_->setColumnWidth(2, 110);
    layout->addWidget(table_, 2);
    reload();
}

void LedgerView::reload() {
    // The store is opened before the ledger is read from the context, so the figures come from the
    // session's account store.
    app::open_account_store(context_.session, context_.store);
    const std::time_t now = std::time(nullptr);
    days_ = context_.ledger.days(kDays, now);
    balances_ = context_.ledger.balances_since(app::Ledger::day_start(now, kDays - 1));
    runs_ = context_.ledger.last_runs(kRuns);

    long long beans = 0;
    long long runs = 0;
    for (const auto& day : days_) {
        beans += day.total_beans();
        runs += day.total_runs();
    }
    // 近30天共获得京豆 N，运行 M 次
    summary_->setText(QStringLiteral("近30天共获得京豆 %1，运行 %2 次").arg(beans).arg(runs));

    // Repainting is suspended while rows are rewritten. Existing items are reused, so only new
    // rows create items, and setRowCount drops rows beyond the new count.
    table_->setUpdatesEnabled(false);
    table_->setRowCount(static_cast<int>(runs_.size()));
    for (int row = 0; row < static_cast<int>(runs_.size()); ++row) {
        const app::LedgerRun& run = runs_[static_cast<std::size_t>(row)];
        const QString cells[] = {
            QDateTime::fromSecsSinceEpoch(run.started).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
            job_name(run.job), end_name(run), QString::number(run.tried),
            QString::number(run.beans)};
        for (int column = 0; column < 5; ++column) {
            auto* item = table_->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(row, column, item);
            }
            item->setText(cells[column]);
        }
    }
    table_->setUpdatesEnabled(true);
    // The chart reads days_ when it next paints, so scheduling a repaint is all it needs here.
    chart_->update();
}

}  // namespace beanpod::gui

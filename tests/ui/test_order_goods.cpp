// An order's way to the site through the windows of the accounts that move it: accepted by a
// factory, made ready, sent in two loads (the first one's answer lost and sent again), received
// with a broken piece that is sent again, and shown live on the project supervisor's card,
// with its loads and history.

#include "orders/tovra_order_goods_sheets.h"
#include "orders/tovra_orders_page.h"
#include "tovra_fault_proxy.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_realtime.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "widgets/tovra_card_list.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString inScope = u"b0000000-0000-4000-8000-000000000001"_s; // of the project supervisor
// This text is also part of a button's name: the factory accepts by pressing "accept-" followed by
// the id, so it must keep the lower-case form without braces that the window uses.
const QString firstFactory = u"e0000000-0000-4000-8000-000000000001"_s; // of the factory supervisor

// openPage answers with an empty string when the page opened, so text of any kind means failure
// and gives null here. The cast also gives null when the page has another type, so callers check
// the one pointer for both.
TovraOrdersPage *ordersPage(TovraGui::Home &shown)
{
    if (!TovraGui::openPage(shown, TovraPageId::Orders).isEmpty())
        return nullptr;
    return qobject_cast<TovraOrdersPage *>(shown.home->page(TovraView::Orders));
}

// The pointer leads into the model's own card and is null while the order has no row. Look it up
// again after the event loop has run instead of keeping it, as live updates may change the rows.
const TovraCard *cardOf(const TovraOrdersPage *page, const QString &id)
{
    const TovraRowsModel *model = page->orders()->rowsModel();
    const int row = model->rowOfId(id);
    return row < 0 ? nullptr : &model->card(model->rowIndex(row));
}

QStringList texts(const QList<TovraCardText> &lines)
{
    QStringList out;
    for (const TovraCardText &line : lines)
        out.append(line.text);
    return out;
}

// Polls until the text is on the card; a missing card counts as not yet. The two places match
// differently: the subtitle pieces are joined and searched for a part, while a detail line must
// equal the text entirely. A size line therefore matches only when its five numbers are right
// together.
bool cardShows(const TovraOrdersPage *page, const QString &id, const QString &text, int timeoutMs = 15'000)
{
    return waitUntil(
        [&] {
            const TovraCard *card = cardOf(page, id);
            return card
                && (texts(card->subtitle).join(u'\n').contains(text) || texts(card->details).contains(text));
        },
        timeoutMs);
}

// The card wraps its numbers in direction marks, so an expected text without the same wrapping
// would never compare equal.
QString n(qint64 value)
{
    return tovraIsolated(QString::number(value));
}

// Builds the detail line of one size exactly as the card words it, since cardShows compares detail
// lines whole. The remaining count is what was ordered, less what was sent, plus what broke: 24
// ordered, 24 sent and 1 broken leave 1.
QString sizeLine(int size, qint64 sent, qint64 whole, qint64 broken, qint64 remaining)
{
    return u"المقاس "_s + n(size) + u": أُرسل "_s + n(sent) + u" • سليم "_s + n(whole) + u" • مكسور "_s
        + n(broken) + u" • متبقٍ "_s + n(remaining);
}

// Sets the counters of an open sheet named `prefix`-1, -2, … to `values`.
void setCounters(QWidget *sheet, const QString &prefix, const QList<int> &values)
{
    // Counters are named from 1 while the list starts at 0. A list shorter than the sheet leaves
    // the later counters as they were.
    for (qsizetype i = 0; i < values.size(); ++i) {
        auto *counter = TovraGui::find<QSpinBox>(sheet, prefix + u'-' + QString::number(i + 1));
        QVERIFY2(counter, qPrintable(prefix));
        counter->setValue(values.at(i));
        // A spin box silently clamps to its range: 5 set on a counter with a maximum of 4 reads
        // back as 4. Reading it back turns that into a failure here and not into a wrong load
        // later.
        QCOMPARE(counter->value(), values.at(i));
    }
}

// Waits until the card's button can be pressed (a move in flight disables them), then presses it.
QString press(const TovraOrdersPage *page, const QString &id, const QString &name)
{
    // The result of the wait is left unused on purpose of the click below, which returns its own
    // reason when the button still can't be pressed. Callers compare that text with an empty
    // string, so the reason appears in the failure.
    waitUntil(
        [&] {
            QWidget *row = page->orders()->actionRow(id);
            return row && TovraGui::whyNotClickable(TovraGui::find<QPushButton>(row, name)).isEmpty();
        },
        15'000);
    // The row is asked for again, as the one seen during the wait may have been replaced by an
    // update.
    return TovraGui::click(page->orders()->actionRow(id), name);
}

// Stage changes reach the other window over this channel. Acting before it has joined could let a
// change pass unseen, and the waits on the other card would then rest on something other than live
// updates.
bool joined(TovraCloudHome &home)
{
    return waitUntil(
        [&] { return home.follower().ordersChannel()->state() == TovraRealtimeChannel::State::Joined; },
        10'000);
}

} // namespace

// Two independent cases that each make their own order and delete it at the end. The first drives
// two signed-in windows against each other, so each step waits for what the previous one made
// visible. The second shows a single delivery sheet without the orders page and puts a proxy
// between it and the server, to lose one answer at a chosen moment.
class TestOrderGoods : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the cases, so a missing backend gives one
    // failure instead of a row of timeouts.
    void initTestCase() { QVERIFY(TovraTestBackend::available()); }

    // The steps build on one another's counts. Of 24 and 3 pieces ordered, load 1 takes 20 and 3,
    // load 2 takes 4, and load 3 replaces the 1 that broke. Changing a quantity means reworking
    // the areas, size lines and receipt totals that follow.
    void orderReachesTheSite()
    {
        TovraTestClient sender(TovraTestBackend::url());
        sender.signIn(u"projects"_s);
        // The id is chosen here, so both windows can be searched for the order without reading the
        // insert's answer. Braces are left out because the id is compared as text with the ids in
        // the model.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        awaitTask(sender.backend->insertJson(u"tovra_manufacturing_orders"_s,
            R"({"id":")" + id.toUtf8() + R"(","created_by":")"
                + sender.backend->currentSession()->userId().toUtf8() + R"(","project_id":")"
                + inScope.toUtf8()
                + R"(","priority":"normal","lines":[{"stone":"رخام","finish":"لامع","length_cm":120.0,)"
                  R"("width_cm":60.0,"qty":24},{"stone":"جرانيت","finish":"غشيم","length_cm":60.5,"width_cm":40.0,"qty":3}]})"));

        // Both homes live in this one process, each with its own account and window, so waiting on
        // one also lets the other handle its events.
        auto factory = TovraGui::openHome(TovraTestBackend::url(), u"factory"_s);
        auto site = TovraGui::openHome(TovraTestBackend::url(), u"projects"_s);
        QVERIFY(joined(*factory->home) && joined(*site->home));
        TovraOrdersPage *factoryPage = ordersPage(*factory);
        TovraOrdersPage *sitePage = ordersPage(*site);
        QVERIFY(factoryPage && sitePage);
        // Both cards must exist before they are opened by id in the next two lines.
        QVERIFY(waitUntil([&] { return cardOf(factoryPage, id) && cardOf(sitePage, id); }, 15'000));
        factoryPage->orders()->setOpen(id, true);
        sitePage->orders()->setOpen(id, true);

        // Accepted and made ready; the project supervisor sees each stage without asking.
        QCOMPARE(press(factoryPage, id, u"accept-"_s + firstFactory), QString());
        QVERIFY(cardShows(sitePage, id, tovraIsolated(u"قيد التصنيع"_s)));
        QCOMPARE(press(factoryPage, id, u"order-ready"_s), QString());
        QVERIFY(cardShows(sitePage, id, tovraIsolated(u"جاهز للشحن"_s)));

        // The first load: 20 and 3 pieces.
        QCOMPARE(press(factoryPage, id, u"order-deliver"_s), QString());
        auto *delivery = TovraGui::shown<TovraDeliverySheet>(&factory->window);
        QVERIFY(delivery);
        setCounters(delivery, u"delivery-pieces"_s, { 20, 3 });
        TOVRA_TYPE(delivery, u"delivery-vehicle"_s, u"نقل ٤٥"_s);
        // The area is pieces times length times width in metres: 20 × 1.20 × 0.60 = 14.40 and 3 ×
        // 0.605 × 0.40 = 0.726, together 15.126, shown as 15.13.
        QCOMPARE(TovraGui::sourceText(delivery, u"delivery-total"_s),
            u"في الشحنة: "_s + tovraIsolated(u"23"_s) + u" قطعة • "_s + tovraIsolated(u"15.13"_s) + u" م²"_s);
        TOVRA_CLICK(delivery, u"delivery-save"_s);
        QVERIFY(TovraGui::waitForMessage(&factory->window, u"سُجّلت الشحنة"_s, 15'000));
        // Sent pieces lower the remaining count at once, 24 - 20 = 4, while whole and broken stay
        // 0 until the site records a receipt.
        QVERIFY(cardShows(sitePage, id, sizeLine(1, 20, 0, 0, 4)));

        // The second load: the 4 pieces left of the first size.
        QCOMPARE(press(factoryPage, id, u"order-deliver"_s), QString());
        delivery = TovraGui::shown<TovraDeliverySheet>(&factory->window);
        QVERIFY(delivery);
        // Never more than remains: the counter of the second size offers nothing.
        QCOMPARE(TovraGui::find<QSpinBox>(delivery, u"delivery-pieces-1"_s)->maximum(), 4);
        QVERIFY(!TovraGui::find<QSpinBox>(delivery, u"delivery-pieces-2"_s)->isEnabled());
        // One value is given, so the disabled second counter isn't touched.
        setCounters(delivery, u"delivery-pieces"_s, { 4 });
        TOVRA_CLICK(delivery, u"delivery-save"_s);
        QVERIFY(TovraGui::waitForMessage(&factory->window, u"سُجّلت الشحنة"_s, 15'000));
        QVERIFY(cardShows(sitePage, id, sizeLine(1, 24, 0, 0, 0)));

        // The site receives the first load with one piece broken, then the second whole.
        for (const QList<int> &received : { QList<int>{ 19, 3 }, QList<int>{ 4, 0 } }) {
            QCOMPARE(press(sitePage, id, u"order-receive"_s), QString());
            TovraReceiptSheet *receipt = nullptr;
            // The receipt sheet may appear some time after the click, so the lambda stores the
            // pointer as it polls and leaves it set when the wait succeeds.
            QVERIFY(waitUntil(
                [&] { return (receipt = TovraGui::shown<TovraReceiptSheet>(&site->window)) != nullptr; },
                15'000));
            // The counters start at the whole load; what the user changes is sent.
            setCounters(receipt, u"receipt-received"_s, received);
            // The received counter has already gone from 20 to 19, so adding 1 broken brings the
            // sum back to the 20 sent. Raising broken first would count 21 pieces for a moment.
            if (received.first() == 19)
                setCounters(receipt, u"receipt-broken"_s, { 1, 0 });
            TOVRA_CLICK(receipt, u"receipt-save"_s);
            QVERIFY(TovraGui::waitForMessage(&site->window, u"سُجّل الاستلام"_s, 15'000));
        }
        // The broken piece remains to deliver; the factory sees it too.
        QVERIFY(cardShows(sitePage, id, sizeLine(1, 24, 23, 1, 1)));
        QVERIFY(cardShows(factoryPage, id, sizeLine(1, 24, 23, 1, 1)));
        // One piece of the first size is 1.20 × 0.60 = 0.72 square metres; the second size has
        // nothing left to add.
        QVERIFY(cardShows(sitePage, id,
            u"المتبقي للتسليم: "_s + tovraIsolated(u"1"_s) + u" قطعة • "_s + tovraIsolated(u"0.72"_s)
                + u" م²"_s));

        // The replacement arrives whole: the order is received.
        QCOMPARE(press(factoryPage, id, u"order-deliver"_s), QString());
        delivery = TovraGui::shown<TovraDeliverySheet>(&factory->window);
        setCounters(delivery, u"delivery-pieces"_s, { 1 });
        TOVRA_CLICK(delivery, u"delivery-save"_s);
        QVERIFY(TovraGui::waitForMessage(&factory->window, u"سُجّلت الشحنة"_s, 15'000));
        QCOMPARE(press(sitePage, id, u"order-receive"_s), QString());
        TovraReceiptSheet *last = nullptr;
        QVERIFY(waitUntil(
            [&] { return (last = TovraGui::shown<TovraReceiptSheet>(&site->window)) != nullptr; }, 15'000));
        // Nothing is typed: the counters start at the whole load, so saving as it stands records
        // the 1 piece as whole and completes the order.
        TOVRA_CLICK(last, u"receipt-save"_s);
        QVERIFY(cardShows(sitePage, id, tovraIsolated(u"تم الاستلام"_s)));
        QVERIFY(cardShows(factoryPage, id, tovraIsolated(u"تم الاستلام"_s)));

        // The loads and the history, newest last, on the site's card.
        QCOMPARE(press(sitePage, id, u"order-goods"_s), QString());
        TovraOrderGoodsSheet *goods = nullptr;
        // Being visible isn't enough: the events are read right after this, so the sheet must have
        // finished loading too.
        QVERIFY(waitUntil(
            [&] { return (goods = TovraGui::shown<TovraOrderGoodsSheet>(&site->window)) && goods->loaded(); },
            15'000));
        QStringList events;
        // Events are numbered from 1 without gaps, and the loop ends at the first number that has
        // no widget. Only the second field between the bullets is kept, so the rest of each line
        // is not compared.
        for (int i = 1; TovraGui::find<QWidget>(goods, u"goods-event-"_s + QString::number(i)); ++i)
            events.append(
                TovraGui::sourceText(goods, u"goods-event-"_s + QString::number(i)).section(u" • "_s, 1, 1));
        // A load number of 0 stands for an event that belongs to the order as a whole and gets no
        // "#" part.
        const auto label = [](const QString &arabic, int load = 0) -> QString {
            return tovraIsolated(arabic)
                + (load ? u" "_s + tovraIsolated(u"#"_s + QString::number(load)) : QString());
        };
        // Joining both sides compares number, order and wording at once, so a missing, doubled or
        // swapped event fails.
        QCOMPARE(events.join(u'|'),
            (QStringList{ label(u"قبول المصنع"_s), label(u"جاهز للشحن"_s), label(u"شحنة أُرسلت"_s, 1),
                 label(u"شحنة أُرسلت"_s, 2), label(u"شحنة استُلمت"_s, 1), label(u"شحنة استُلمت"_s, 2),
                 label(u"شحنة أُرسلت"_s, 3), label(u"شحنة استُلمت"_s, 3), label(u"تم استلام الطلب كاملًا"_s) })
                .join(u'|'));
        // The receipt line adds up both sizes of load 1: 19 + 3 = 22 whole and 1 broken.
        QCOMPARE(TovraGui::sourceText(goods, u"goods-delivery-1-receipt"_s),
            u"استُلمت: سليم "_s + n(22) + u" • مكسور "_s + n(1));
        // The sheet stays open during the switch, so the next check shows that a label already on
        // screen is translated in place. The direction marks are removed there to allow a plain
        // English text.
        site->setLanguage(u"en"_s);
        QCOMPARE(TovraGui::labelText(goods, u"goods-delivery-1-receipt"_s)
                     .remove(QChar(0x2068))
                     .remove(QChar(0x2069)),
            u"Received: whole 22 • broken 1"_s);
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id });
    }

    // A load whose answer is lost after the server stored it: the sheet keeps its values and
    // its id, says so, and saving again records the load once.
    void lostAnswerRecordsTheLoadOnce()
    {
        // The order is written straight into the table as accepted and ready, which skips the
        // stages the first case walks through. The database makes the id, hence the returning
        // clause.
        const QString id = TovraTestAccounts::queryRow(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines, status, "
            u"factory_entity_id, "
            "accepted_at, stage) values (?::uuid, 'a0000000-0000-4000-8000-000000000004', "
            "'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":100.0,\"width_cm\":50.0,\"qty\":6}]', "
            "'accepted', ?::uuid, now(), 'ready') returning id::text"_s,
            { inScope, firstFactory })
                               .value(0)
                               .toString();
        // Only the client below talks through the proxy. The final count is read by
        // TovraTestAccounts, which isn't given the proxy's address.
        TovraFaultProxy proxy(TovraTestBackend::url());
        TovraTestClient factory(proxy.url());
        factory.signIn(u"factory"_s);
        TovraOrderRecord order;
        order.id = id;
        order.status = u"accepted"_s;
        order.stage = u"ready"_s;
        order.factoryEntityId = firstFactory;
        // This must describe the same single size as the inserted row, 6 pieces of 100 × 50,
        // because the sheet is built from these records and not from a loaded card.
        TovraSizeProgress size;
        size.line = { u"رخام"_s, u"لامع"_s, u"100.0"_s, u"50.0"_s, u"6"_s };
        size.quantity = 6;
        QWidget window;
        window.resize(800, 700);
        window.show();
        // The window owns the sheet. The lambda holds a plain pointer to the backend, which stays
        // valid because factory is declared before window and so is destroyed after it.
        auto *sheet = new TovraDeliverySheet(&window,
            [backend = factory.backend.get()](QString procedure, QJsonObject parameters) {
                return backend->rpc(std::move(procedure), std::move(parameters));
            },
            order, { size });
        auto outcome = sheet->outcome();
        sheet->open();
        setCounters(sheet, u"delivery-pieces"_s, { 5 });
        // Set before the click, or the request could pass uncut. The count of 1 lets the repeated
        // save through.
        proxy.cutAfterCommit(QRegularExpression(u"tovra_record_delivery"_s), 1);
        TOVRA_CLICK(sheet, u"delivery-save"_s);
        QVERIFY(waitUntil([&] { return sheet->error().has_value() || outcome->done(); }, 15'000));
        // The network layer may send a request again by itself on a closed connection; then the
        // server's second answer already confirmed the load.
        if (!outcome->done()) {
            QCOMPARE(*sheet->error(),
                u"لم نتلق تأكيد الحفظ. القيم باقية هنا؛ اضغط حفظ مرة أخرى ولن تُسجَّل مرتين."_s);
            QCOMPARE(TovraGui::find<QSpinBox>(sheet, u"delivery-pieces-1"_s)->value(), 5);
            TOVRA_CLICK(sheet, u"delivery-save"_s);
        }
        QVERIFY(waitUntil([&] { return outcome->done(); }, 15'000));
        // Proves that an answer really was cut; without this the case could pass with no fault at
        // all.
        QCOMPARE(proxy.faulted(), 1);
        // One row with 5 pieces is the proof that the retry was recognised as the same load.
        // Recorded twice, it would read 2 and 10.
        QCOMPARE(TovraTestAccounts::queryRow(u"select count(*)::int, sum((pieces ->> 0)::int)::int from "
                                             "public.tovra_order_deliveries where order_id = ?::uuid"_s,
                     { id }),
            (QVariantList{ 1, 5 }));
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id });
    }
};

QTEST_MAIN(TestOrderGoods)
#include "test_order_goods.moc"

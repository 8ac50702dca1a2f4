// SPDX-License-Identifier: GPL-3.0-or-later
// The word lists, in their stored order. Each is built once, on first use (function-local statics).
#include "RenameVocabulary.h"

#include <array>
#include <cstddef>

namespace quillory {

namespace {

// Holds constant word data: a category's display label comes from a fixed array indexed by the
// category's numeric value, and each word list is a static vector handed out by const reference.
// Callers share one copy, C++ makes the first-use construction safe when threads race, and the
// lists don't depend on each other, so calls can come in any order. No matching happens here.
// Whether an entry is compared as a whole word, a substring or a whole label is up to the reader,
// so an entry's case, blanks and punctuation are part of its meaning.
struct Label {
    std::string_view english;
    std::string_view chinese;
};

// Positions must follow the numeric values of RenameCategory, because label() indexes by them:
// value 1 gives "Invoice" / "发票". A reordered enumerator would silently change labels. A
// fourteenth row fails to compile until the size is raised, but a missing row compiles and leaves
// empty views at the end.
constexpr std::array<Label, 13> kLabels{{
    {"Error", "报错"},
    {"Invoice", "发票"},
    {"Receipt", "收据"},
    {"Bill", "账单"},
    {"Statement", "对账单"},
    {"Contract", "合同"},
    {"Itinerary", "行程单"},
    {"Order", "订单"},
    {"Code", "代码"},
    {"Chat", "聊天记录"},
    {"Web", "网页"},
    {"Screenshot", "截图"},
    {"Document", "文档"},
}};

} // namespace

// Any language other than zh gets the English label. The view points into a string literal, so it
// stays valid for the whole process and callers may keep it.
std::string_view RenameVocabulary::label(RenameCategory category, NameLanguage language) {
    // The index is not range-checked: the category's value must lie in 0 to 12.
    const Label& entry = kLabels[static_cast<std::size_t>(category)];
    return language == NameLanguage::zh ? entry.chinese : entry.english;
}

// Each entry carries its own category, so position does not select it as in kLabels. Chinese
// keywords are plain substrings and can hit several categories: a text with "对账单" (statement) also
// holds "账单" (bill). English ones are whole words, and since the word boundary forbids only
// neighbouring ASCII letters, "order #" is still found in "order #4821" while "order" is not found
// in "border".
const std::vector<RenameVocabulary::CategoryKeywords>& RenameVocabulary::categoryKeywords() {
    static const std::vector<CategoryKeywords> keywords{
        {RenameCategory::error,
         {"error", "exception", "traceback", "uncaught", "fatal", "panic", "segmentation fault",
          "stack trace", "failed", "failure", "crash", "crashed", "not found", "permission denied",
          "undefined is not", "build failed", "unhandled"},
         {"错误", "异常", "报错", "失败", "崩溃", "出错", "无法连接", "无法访问"}},
        {RenameCategory::invoice,
         {"invoice", "tax invoice", "vat invoice", "invoice number", "invoice no", "invoice date"},
         {"增值税专用发票", "增值税普通发票", "增值税电子普通发票", "增值税发票", "电子发票", "普通发票",
          "专用发票", "发票", "增值税", "开票", "税号", "纳税人识别号", "价税合计"}},
        {RenameCategory::receipt,
         {"receipt", "payment receipt", "payment successful", "payment received", "amount paid", "paid on",
          "thank you for your purchase", "transaction id"},
         {"收据", "小票", "收款", "支付成功", "付款成功", "交易成功", "电子回单", "回单", "付款凭证",
          "购物凭证"}},
        {RenameCategory::bill,
         {"bill", "billing", "amount due", "due date", "billing period", "balance due", "pay now"},
         {"账单", "应还", "还款", "本期", "缴费", "话费", "水费", "电费", "燃气费"}},
        {RenameCategory::statement,
         {"statement", "account statement", "bank statement", "opening balance", "closing balance"},
         {"对账单", "流水", "交易明细", "账户明细", "余额"}},
        {RenameCategory::contract,
         {"contract", "agreement", "terms and conditions", "party a", "party b", "hereby",
          "in witness whereof", "signature"},
         {"合同", "协议", "甲方", "乙方", "签字", "盖章", "条款"}},
        {RenameCategory::itinerary,
         {"itinerary", "boarding pass", "flight", "departure", "arrival", "gate", "seat", "ticket",
          "booking reference", "confirmation number", "check-in", "train"},
         {"行程单", "行程", "登机牌", "机票", "车票", "航班", "高铁", "火车", "动车", "座位", "检票", "出发",
          "到达", "入住"}},
        {RenameCategory::order,
         {"order", "order number", "order #", "shipped", "delivery", "tracking number", "shipping"},
         {"订单", "快递", "物流", "发货", "配送", "收货", "外卖"}},
        {RenameCategory::chat,
         {"wechat", "slack", "imessage", "telegram", "whatsapp", "discord", "messenger", "type a message",
          "send a message", "typing", "replied", "direct message"},
         {"微信", "聊天", "群聊", "消息", "发送", "钉钉", "飞书", "企业微信", "撤回", "语音通话", "视频通话",
          "按住说话"}},
        {RenameCategory::webPage,
         {"sign in", "log in", "sign up", "privacy policy", "cookies", "subscribe", "bookmarks", "new tab",
          "search or enter website"},
         {"网页", "首页", "登录", "注册", "浏览器", "搜索或输入网址"}},
    };
    return keywords;
}

// Entries keep their display spelling and mix Latin names, Chinese names and the all-digit
// "12306", so one matching method does not suit them all. Some are chat keywords too ("Slack",
// "微信"), so the same word can point to a category and a brand.
const std::vector<std::string>& RenameVocabulary::brands() {
    static const std::vector<std::string> list{
        "AWS",          "Amazon",     "Apple",     "iCloud",   "App Store",  "GitHub",   "GitLab",
        "Google",       "Gmail",      "Microsoft", "Azure",    "Stripe",     "PayPal",   "Notion",
        "Figma",        "Slack",      "Zoom",      "OpenAI",   "ChatGPT",    "Claude",   "Anthropic",
        "Netflix",      "Spotify",    "Uber",      "Airbnb",   "Shopify",    "Vercel",   "Cloudflare",
        "DigitalOcean", "Heroku",     "Linear",    "Jira",     "Atlassian",  "Dropbox",  "Adobe",
        "Facebook",     "Instagram",  "YouTube",   "TikTok",   "LinkedIn",   "Discord",  "Telegram",
        "WhatsApp",     "Starbucks",  "Costco",    "Walmart",  "IKEA",       "Tesla",    "Xcode",
        "Docker",       "Kubernetes", "Steam",     "Visa",     "Mastercard", "星巴克",   "瑞幸",
        "喜茶",         "肯德基",     "麦当劳",    "微信",     "支付宝",     "淘宝",     "天猫",
        "京东",         "美团",       "饿了么",    "滴滴",     "小红书",     "抖音",     "哔哩哔哩",
        "拼多多",       "携程",       "飞猪",      "12306",    "中国移动",   "中国联通", "中国电信",
        "招商银行",     "工商银行",   "建设银行",  "农业银行", "中国银行",   "交通银行", "顺丰",
        "高德",         "百度",       "腾讯",      "阿里云",   "华为",       "小米",     "网易",
        "知乎",         "钉钉",       "飞书",      "国家电网"};
    return list;
}

// Lower case, so a word must be folded before the comparison. No entry holds a blank: each stands
// for one token. Company forms appear without their full stop ("inc"), unlike in
// companyLegalForms.
const std::vector<std::string>& RenameVocabulary::titleStopWords() {
    static const std::vector<std::string> list{
        "search", "cancel",   "ok",    "done",     "back",   "close",     "menu",       "edit",  "share",
        "more",   "untitled", "total", "subtotal", "amount", "tax",       "date",       "due",   "number",
        "no",     "page",     "of",    "qty",      "price",  "the",       "a",          "an",    "and",
        "or",     "for",      "to",    "in",       "on",     "at",        "by",         "with",  "from",
        "your",   "is",       "am",    "pm",       "today",  "yesterday", "screenshot", "image", "document",
        "inc",    "llc",      "ltd",   "corp",     "gmbh",   "plc"};
    return list;
}

// Not sorted by length, though some entries contain others. Removing "合计" before "价税合计" would
// leave "价税", and "有限公司" before "股份有限公司" would leave "股份", so a reader that strips these words
// needs the longest first.
const std::vector<std::string>& RenameVocabulary::chineseTitleStopWords() {
    static const std::vector<std::string> list{
        "价税合计", "合计", "总计", "小计", "金额", "税额", "税率",         "日期",         "时间",    "编号",
        "号码",     "数量", "单价", "大写", "小写", "搜索", "取消",         "确定",         "返回",    "关闭",
        "更多",     "分享", "编辑", "今天", "昨天", "截图", "股份有限公司", "有限责任公司", "有限公司"};
    return list;
}

// Filler that does not tell one error from another. Of "Cannot read properties of undefined
// (reading 'id')" only "undefined" and "id" remain. "error", "exception", "uncaught" and
// "unhandled" are also keywords of the error category: they detect an error but don't describe it.
// The apostrophe in "can't" is the ASCII one.
const std::vector<std::string>& RenameVocabulary::errorDetailStopWords() {
    static const std::vector<std::string> list{
        "cannot",   "can't", "could",     "couldn't", "not",       "read",   "reading", "properties",
        "property", "of",    "the",       "a",        "an",        "to",     "is",      "was",
        "be",       "been",  "in",        "on",       "at",        "for",    "with",    "from",
        "by",       "while", "when",      "and",      "or",        "this",   "that",    "has",
        "have",     "no",    "line",      "file",     "call",      "called", "object",  "value",
        "type",     "error", "exception", "uncaught", "unhandled", "most",   "recent",  "last"};
    return list;
}

// Capitalised as menus show them, unlike the lower-case stop words; "edit" is in both lists in
// different case.
const std::vector<std::string>& RenameVocabulary::menuBarWords() {
    static const std::vector<std::string> list{
        "File",   "Edit",   "View",  "Window",   "Help", "Go",       "History", "Bookmarks",
        "Format", "Insert", "Tools", "Profiles", "Tab",  "Navigate", "Product", "Debug"};
    return list;
}

// Not parallel to menuBarWords: "View" has two renderings here, "显示" and "视图", which shifts the
// later positions, so never pair the two lists by index.
const std::vector<std::string>& RenameVocabulary::chineseMenuBarWords() {
    static const std::vector<std::string> list{"文件", "编辑",     "显示", "视图", "窗口", "帮助",
                                               "前往", "历史记录", "书签", "格式", "插入", "工具"};
    return list;
}

// One character separates these from the seller labels: "收款人" is a person and listed here, "收款方"
// is the seller's side. Short words also occur inside harmless compounds, which labelNoiseWords
// lists.
const std::vector<std::string>& RenameVocabulary::personalLabelWordsChinese() {
    static const std::vector<std::string> list{
        "购买方", "购方",   "买方",   "收件人", "收货人", "寄件人", "姓名", "联系人", "客户", "付款人",
        "付款方", "申请人", "持卡人", "用户名", "账号",   "户名",   "地址", "电话",   "手机", "邮箱",
        "身份证", "开票人", "收款人", "复核",   "乘客",   "乘机人", "旅客", "会员",   "学生", "患者"};
    return list;
}

// Openings, so "customer" also covers "customer name". "bill to" and "billed to" are both needed,
// as neither begins with the other. The preposition decides the side: "sold to" is the buyer,
// "sold by" in sellerLabels the seller.
const std::vector<std::string>& RenameVocabulary::personalLabelPrefixes() {
    static const std::vector<std::string> list{
        "bill to",   "billed to",      "ship to",    "shipped to",  "sold to",   "deliver to", "customer",
        "recipient", "account holder", "cardholder", "card holder", "passenger", "patient",    "applicant"};
    return list;
}

// Meant as complete labels. Several are too short to test as openings: "to" also begins "total".
const std::vector<std::string>& RenameVocabulary::personalLabels() {
    static const std::vector<std::string> list{
        "to",        "cc",        "dear",    "name",         "full name", "first name",
        "last name", "your name", "contact", "contact name", "client",    "client name",
        "attn",      "attention", "address", "phone",        "tel",       "telephone",
        "mobile",    "email",     "e-mail",  "username",     "user name", "account name",
        "guest",     "member",    "payer",   "buyer",        "purchaser"};
    return list;
}

// Endings that catch qualified labels such as "billing address" or "home phone". All five are in
// personalLabels as well, which covers the bare label. "email" and "e-mail" are both needed, since
// neither ends with the other.
const std::vector<std::string>& RenameVocabulary::personalLabelSuffixes() {
    static const std::vector<std::string> list{"address", "phone", "email", "e-mail", "mobile"};
    return list;
}

// "销方" is not a substring of "销售方", because a character stands between its two, so both forms are
// listed.
const std::vector<std::string>& RenameVocabulary::sellerLabelWordsChinese() {
    static const std::vector<std::string> list{"销售方", "销方",     "卖方", "开票方", "开票单位",
                                               "收款方", "收款单位", "商户", "商家",   "供应商"};
    return list;
}

const std::vector<std::string>& RenameVocabulary::sellerLabels() {
    static const std::vector<std::string> list{"vendor", "seller",    "merchant",  "supplier",
                                               "payee",  "billed by", "issued by", "sold by"};
    return list;
}

// The other two work alike: "客户端" (client application) holds "客户" (customer), and "地址栏" (address
// bar) holds "地址" (address). A new word in personalLabelWordsChinese that sits inside an ordinary
// compound needs that compound here.
const std::vector<std::string>& RenameVocabulary::labelNoiseWords() {
    // "商户名" (merchant name) holds "户名" (account holder's name): without it a merchant's name would be
    // dropped as personal data instead of becoming the title.
    static const std::vector<std::string> list{"客户端", "地址栏", "商户名"};
    return list;
}

// Seller, personal and neutral labels are mixed, so a hit tells where the label ends, not whose
// value follows: "商户名称星巴克" splits into "商户名称" and "星巴克". No entry begins another, so a line can
// start with at most one; adding "订单" beside "订单号" would make the order matter.
const std::vector<std::string>& RenameVocabulary::chineseColonlessLabels() {
    // Whole labels only: a bare "商户" or "商家" also begins ordinary words ("商家优惠").
    static const std::vector<std::string> list{
        "商户名称", "商户全称", "商家名称", "收款方名称", "收款单位", "销售方名称", "开票单位", "供应商名称",
        "门店名称", "店铺名称", "订单号",   "订单编号",   "交易单号", "商户单号",   "流水号",   "交易时间",
        "支付时间", "下单时间", "支付方式", "付款方式",   "交易类型", "当前状态",   "商品名称", "商品说明",
        "交易金额", "实付金额", "收单机构", "收货人",     "收件人",   "寄件人",     "联系人",   "联系电话",
        "手机号码", "收货地址", "付款人",   "持卡人"};
    return list;
}

const std::vector<std::string>& RenameVocabulary::partyDetailLabels() {
    static const std::vector<std::string> list{"company",      "company name", "business name",
                                               "organisation", "organization", "legal name",
                                               "trading name"};
    return list;
}

// Compare as whole labels: "名称" is also part of "商户名称", and "单位" of "收款单位", which name the seller
// without any heading.
const std::vector<std::string>& RenameVocabulary::partyDetailLabelsChinese() {
    static const std::vector<std::string> list{"名称", "单位名称", "公司名称", "企业名称", "单位"};
    return list;
}

// Case counts, hence both "PLC" and "plc". "Co." is listed only with its full stop, so a bare "Co"
// is not a legal form. "有限责任公司" needs its own entry because it does not contain "有限公司".
const std::vector<std::string>& RenameVocabulary::companyLegalForms() {
    static const std::vector<std::string> list{
        "Inc",  "Inc.", "LLC",    "Ltd",   "Ltd.",        "Limited",      "GmbH",        "AG",
        "PLC",  "plc",  "Corp",   "Corp.", "Corporation", "Co.",          "S.A.",        "B.V.",
        "N.V.", "Pty",  "S.r.l.", "SAS",   "有限公司",    "有限责任公司", "股份有限公司"};
    return list;
}

// The blank in "dear " makes "Dear customer" a greeting but not "Dearest" or "Dearborn". Chinese
// puts no blank between words, so its openings have none.
const std::vector<std::string>& RenameVocabulary::greetingOpenings() {
    // "dear " keeps its blank and is compared with the line in lower case; the Chinese openings as written.
    static const std::vector<std::string> list{"dear ", "尊敬的", "亲爱的"};
    return list;
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cancellation.h"
#include "PDF/PDFMerge.h"
#include "PDFTestDocuments.h"
#include "QuilloryError.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::testing;

namespace {

// One page per listed width, so the merged order can be read off the page sizes.
void writeDocument(const std::filesystem::path& path, std::initializer_list<double> widths) {
    // The two same-named inputs live in subfolders "a" and "b", which have to exist before qpdf
    // can open a file in them.
    std::filesystem::create_directories(path.parent_path());
    TestPDF document;
    for (double width : widths) {
        document.addPage(TestPage().size(width, 100));
    }
    document.write(path);
}

} // namespace

// The inputs are given as 10, b/2, 1, a/2 and must come back as 1, b/2, a/2, 10. Each page in the
// set has its own width, so the widths in the merged file show which source page landed where.
TEST(PDFMerge, NaturalNameOrderKeepsSameNamesInGivenOrderAndCarriesLinks) {
    TemporaryFolder folder;
    writeDocument(folder / "Scan 10.pdf", {110});
    writeDocument(folder / "a" / "Scan 2.pdf", {102});
    writeDocument(folder / "b" / "Scan 2.pdf", {122});
    {
        TestPDF first;
        first.addPage(TestPage().size(101, 100));
        first.addPage(TestPage().size(201, 100));
        // The link stays within its own document, so the merge has to point it at the copied
        // second page.
        first.addLink(0, 1, "/XYZ 5 6 0");
        first.addFormField(1);
        first.write(folder / "scan 1.pdf");
    }
    const std::vector<std::filesystem::path> inputs{folder / "Scan 10.pdf", folder / "b" / "Scan 2.pdf",
                                                    folder / "scan 1.pdf", folder / "a" / "Scan 2.pdf"};
    const auto ordered = mergePDFs(inputs, folder / "merged.pdf", {});
    // In plain byte order "scan 1.pdf" would come last, because lower case sorts after upper case,
    // and "Scan 10" would come before "Scan 2". The folder "b" staying ahead of "a" shows that
    // equal names keep the given order and are not sorted by path.
    EXPECT_EQ(ordered,
              (std::vector<std::filesystem::path>{folder / "scan 1.pdf", folder / "b" / "Scan 2.pdf",
                                                  folder / "a" / "Scan 2.pdf", folder / "Scan 10.pdf"}));

    auto merged = loadPDF(folder / "merged.pdf", "merged.pdf");
    auto pages = QPDFPageDocumentHelper(*merged).getAllPages();
    std::vector<double> widths;
    for (auto& page : pages) {
        // A media box is [x0 y0 x1 y1] and these pages start at 0, so entry 2 is the width.
        widths.push_back(numbersOf(page.getMediaBox())[2]);
    }
    EXPECT_EQ(widths, (std::vector<double>{101, 201, 122, 102, 110}));

    auto links = pages[0].getAnnotations("/Link");
    ASSERT_EQ(links.size(), 1u);
    auto destination = links[0].getObjectHandle().getKey("/Dest");
    ASSERT_TRUE(destination.isArray());
    // Object numbers are compared, because a destination names a page object and not a page index.
    EXPECT_EQ(destination.getArrayItem(0).getObjGen(), pages[1].getObjectHandle().getObjGen());
    // The five entries are the page, /XYZ, 5, 6 and 0. numbersOf keeps a slot for entries that are
    // not numbers, so the size covers them all.
    EXPECT_EQ(numbersOf(destination).size(), 5u);
    EXPECT_TRUE(pdfAnnotationFlags(*merged).hasFormWidgets);
    auto fields = merged->getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_TRUE(fields.isArray());
    EXPECT_EQ(fields.getArrayNItems(), 1);
}

// Failing merges come first and must leave no output behind, then merges that tolerate odd inputs,
// and last a cancelled one.
TEST(PDFMerge, UnreadableInputsAndNothingToWriteFail) {
    TemporaryFolder folder;
    writeDocument(folder / "good.pdf", {100});
    {
        TestPDF locked;
        locked.addPage({});
        locked.write(folder / "locked.pdf", "secret");
        TestPDF empty;
        empty.write(folder / "empty.pdf");
        TestPDF alsoEmpty;
        alsoEmpty.write(folder / "empty 2.pdf");
        // The first 100 bytes keep the header but lose the cross-reference data at the end of the
        // file.
        writeBytes(folder / "truncated.pdf", readBytes(folder / "good.pdf").substr(0, 100));
    }
    struct Case {
        std::vector<std::string> names;
        QuilloryError expected;
    };
    // Each load error must name the unreadable input, whether it comes first or second. Two
    // documents without pages load, but the write step then has nothing to store.
    const Case cases[] = {
        {{"good.pdf", "locked.pdf"}, QuilloryError::pdfLoadFailed("locked.pdf")},
        {{"truncated.pdf", "good.pdf"}, QuilloryError::pdfLoadFailed("truncated.pdf")},
        {{"empty.pdf", "empty 2.pdf"}, QuilloryError::encodingFailed("pdf: merge write")},
    };
    for (const Case& c : cases) {
        std::vector<std::filesystem::path> inputs;
        for (const auto& name : c.names) {
            inputs.push_back(folder / name);
        }
        try {
            (void)mergePDFs(inputs, folder / "merged.pdf", {});
            ADD_FAILURE() << c.names[0] << " merged";
        } catch (const QuilloryError& error) {
            EXPECT_EQ(error, c.expected);
        }
        // All cases share one output path, so a file left by one case would also fail the next.
        EXPECT_FALSE(std::filesystem::exists(folder / "merged.pdf"));
    }
    // An empty document among others adds nothing.
    EXPECT_NO_THROW((void)mergePDFs({folder / "empty.pdf", folder / "good.pdf"}, folder / "merged.pdf", {}));
    EXPECT_EQ(pdfPageCount(folder / "merged.pdf"), 1);
    // A damaged document merges with the pages a viewer shows of it.
    writeBytes(folder / "looping.pdf", loopingPageTreeDocument());
    // The earlier result is removed so that the page count below can only come from this merge.
    std::filesystem::remove(folder / "merged.pdf");
    EXPECT_NO_THROW(
        (void)mergePDFs({folder / "looping.pdf", folder / "good.pdf"}, folder / "merged.pdf", {}));
    // Two pages from the looping tree and one from "good.pdf" make three.
    EXPECT_EQ(pdfPageCount(folder / "merged.pdf"), 3);

    std::stop_source stop;
    // The stop is requested before the call, so the outcome doesn't depend on timing.
    stop.request_stop();
    EXPECT_THROW((void)mergePDFs({folder / "good.pdf"}, folder / "cancelled.pdf", stop.get_token()),
                 CancellationError);
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.pdf"));
}

/*
 * Runs the snapshot tool as a separate program and checks what a caller can observe: exit code,
 * text on the two output streams, and the contents of a scratch folder. Each test gets its own
 * pair of temporary folders, one as the tool's working directory and one for the logs of the run.
 * The tests compare the folder listing with what they put there, so any extra file the tool leaves
 * makes them fail.
 */
#include "TemporaryFolder.h"
#include "ToolRun.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

// glutwerk-snapshot as a user runs it: its exit code, its messages and the files it
// leaves.
namespace
{
class SnapshotToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::makeTemporaryFolder ("glutwerk-snapshot");
        logs = test::makeTemporaryFolder ("glutwerk-snapshot-logs"); // outside the folder the tests list
        // A fatal failure here makes GoogleTest skip the test body, so no test runs the tool
        // without its folders.
        ASSERT_TRUE (folder.isDirectory() && logs.isDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        logs.deleteRecursively();
    }

    // The working directory belongs to the whole test process, so it is put back before returning;
    // otherwise later code would run from a folder that TearDown deletes.
    ToolRun runSnapshot (const juce::StringArray& arguments) const
    {
        // Run in the folder, so that a stray argument taken for a file name shows up there.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        auto run = runTool (GLUTWERK_SNAPSHOT, arguments, logs);
        previous.setAsCurrentWorkingDirectory();
        return run;
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    // Absolute, so the location handed to the tool does not depend on the working directory.
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    juce::StringArray filesInFolder() const { return test::fileNamesIn (folder); }

    juce::File folder, logs;
};
} // namespace

TEST_F (SnapshotToolTest, HelpAndVersionWriteNoFile)
{
    const auto help = runSnapshot ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.standardOutput.startsWith ("usage: glutwerk-snapshot [--force] OUTPUT.png [WIDTH HEIGHT]")) << help.output;
    EXPECT_TRUE (help.standardOutput.contains ("Exit codes: 0 written; 1 failed while writing; 2 bad input")) << help.output;

    const auto version = runSnapshot ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // Compared whole, newline included, so a new version number has to be changed here too.
    EXPECT_EQ (version.standardOutput, "glutwerk-snapshot 0.1.0\n");

    // An option mistaken for an output name would have left a file here.
    EXPECT_TRUE (filesInFolder().isEmpty()) << filesInFolder().joinIntoString (" ");
}

TEST_F (SnapshotToolTest, RefusesBadInputWithOneLineAndChangesNothing)
{
    ASSERT_TRUE (file ("pictures").createDirectory());
    ASSERT_TRUE (file ("old.png").replaceWithText ("keep me"));
    // Taken after the folder and the old file are made, so both belong to the expected listing.
    const auto before = filesInFolder();

    struct Case
    {
        juce::StringArray arguments;
        // Only a fragment of the error text; the common prefix is checked separately in the loop.
        const char* message;
    };
    const auto out = path ("editor.png");
    // Each row breaks one rule. The folder is refused even with --force, which only lifts the
    // refusal for existing files. On Linux /proc exists but takes no new files, so that row gets
    // past a missing-folder check and fails on creating the file, still with code 2. The sizes try
    // a value just below the range, one above it, and digits followed by letters.
    const Case cases[] = {
        { {}, "expected an output file, and a width and height if you like" },
        { { out, "1100" }, "expected an output file, and a width and height if you like" },
        { { "--loud", out }, "unknown option '--loud'" },
        { { path ("pictures") }, "output is a folder" },
        { { "--force", path ("pictures") }, "output is a folder" },
        { { path ("old.png") }, "output file exists (use --force to replace it)" },
        { { path ("no/such/folder/editor.png") }, "cannot write output, no such folder" },
        { { "/proc/glutwerk-editor.png" }, "cannot write output file: /proc/glutwerk-editor.png" },
        { { out, "0", "680" }, "width and height must be whole numbers from 1 to 8192" },
        { { out, "1100", "12abc" }, "width and height must be whole numbers from 1 to 8192" },
        { { out, "100000", "680" }, "width and height must be whole numbers from 1 to 8192" },
    };

    for (const auto& c : cases)
    {
        const auto run = runSnapshot (c.arguments);
        // The checks in the loop do not stop it, so the arguments are needed to tell which row
        // failed.
        const auto context = c.arguments.joinIntoString (" ") + "\n" + run.output;
        EXPECT_EQ (run.exitCode, 2) << context;
        EXPECT_TRUE (run.standardError.startsWith ("glutwerk-snapshot: error: ")) << context;
        EXPECT_TRUE (run.standardError.contains (c.message)) << context;
        EXPECT_EQ (filesInFolder(), before) << context;
    }
    // The listing compares names only; this shows that the refused runs left the contents alone as
    // well.
    EXPECT_EQ (file ("old.png").loadFileAsString(), "keep me");
}

TEST_F (SnapshotToolTest, WritesThePictureOverAnExistingFileWithForce)
{
    // Plain text, not an image, so a picture that loads afterwards must have come from the tool.
    ASSERT_TRUE (file ("old.png").replaceWithText ("keep me"));

    const auto run = runSnapshot ({ "--force", path ("old.png"), "550", "340" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // A file that cannot be decoded gives a null image of width and height 0, which fails the size
    // checks. The two sizes differ, so swapping them would show.
    const auto picture = juce::ImageFileFormat::loadFrom (file ("old.png"));
    EXPECT_EQ (picture.getWidth(), 550);
    EXPECT_EQ (picture.getHeight(), 340);
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "old.png" })) << "no partial file left";
}

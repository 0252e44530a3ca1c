// Taking the call apart: the information switches, the working directory, the program as typed,
// and the short name and extension that serve the messages.
#include <gtest/gtest.h>

#include "tools/run/call.h"

namespace {

TEST(RunCall, InformationSwitches) {
  struct Case {
    const char* Call;
    bool Information;
  };
  for (const Case& c : {Case{"?", true}, Case{"?egal", true}, Case{"/?", true}, Case{"-?", true},
                        Case{"-H", true}, Case{"/h", true}, Case{"/info", true}, Case{"-Ix", true},
                        Case{"-x", false}, Case{"/", false}, Case{"-", false}, Case{"h", false},
                        Case{"x?", false}, Case{"", false}, Case{"prog.exe", false},
                        // host paths that begin like a switch
                        Case{"/home/anna/p.sh", false}, Case{"/img/p.sh", false}, Case{"/help", true}}) {
    EXPECT_EQ(run::AsksForInformation(c.Call), c.Information) << c.Call;
  }
}

TEST(RunCall, SplitsWorkDirProgramNameAndExt) {
  struct Case {
    const char* Call;
    const char* WorkDir;
    const char* Program;
    const char* Name;
    const char* Ext;
  };
  for (const Case& c : {
           Case{"skat", "", "skat", "skat", ""},
           Case{"skat.exe", "", "skat.exe", "skat", ".exe"},
           Case{"d:\\spiele\\skat.exe", "d:\\spiele\\", "skat.exe", "skat", ".exe"},
           Case{"d:skat.exe", "d:", "skat.exe", "skat", ".exe"},
           Case{"d:\\spiele\\daten/c:\\progr~1\\dosprogs\\skat.exe", "d:\\spiele\\daten",
                "c:\\progr~1\\dosprogs\\skat.exe", "skat", ".exe"},
           // started as typed; only name and extension are cut to 8 and 4
           Case{"backup_all.sh", "", "backup_all.sh", "backup_a", ".sh"},
           Case{"tools\\prog.tar.gz", "tools\\", "prog.tar.gz", "prog", ".tar"},
           Case{"x.d\\prog", "x.d\\", "prog", "prog", ""},
           // a leading `/` begins a whole host path, not an empty working directory
           Case{"/prog.sh", "/", "prog.sh", "prog", ".sh"},
           Case{"/opt/tools/p.sh", "/opt/tools/", "p.sh", "p", ".sh"},
           // host bytes split the same way
           Case{"x\xe2\x82\xac/prog.sh", "x\xe2\x82\xac", "prog.sh", "prog", ".sh"},
           Case{"arbeit/bin/prog", "arbeit", "bin/prog", "prog", ""},
           Case{"arbeit/", "arbeit", "", "", ""},
           Case{"-x", "", "-x", "-x", ""},
       }) {
    const run::ProgramCall split = run::SplitCall(c.Call);
    SCOPED_TRACE(c.Call);
    EXPECT_EQ(split.WorkDir, c.WorkDir);
    EXPECT_EQ(split.Program, c.Program);
    EXPECT_EQ(split.Name, c.Name);
    EXPECT_EQ(split.Ext, c.Ext);
  }
}

}  // namespace

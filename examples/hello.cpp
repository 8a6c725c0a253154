// A small program that uses the library through its public header: it starts
// the library on a model tree, attaches a second handle, prints a few values
// and takes the library down again.
//
//   zam_hello [model-root [data-directory]]
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "zam/zam.h"

int main(int argc, char** argv) {
  const char* modelRoot = argc > 1 ? argv[1] : "models";
  const char* dataDirectory = argc > 2 ? argv[2] : ".";

  // Start the library: no save on destroy, load the database, wait for it.
  auto library = std::make_unique<CZAM>(modelRoot, dataDirectory, nullptr, 0, 1, 1);
  std::printf("zam: library on \"%s\" (data in \"%s\"): state %d\n", modelRoot, dataDirectory,
              static_cast<int>(library->State()));
  if (library->State() != ZAM_OK) return 1;

  {
    CZAM second;  // attaches to the running library
    std::printf("zam: second handle attached: state %d\n", static_cast<int>(second.State()));

    CCString text;
    CZAMValue number(3054);
    number.GetString(text);
    std::printf("zam: integer value %s", text.c_str());
    text.LongToString(number.GetInteger(), 16);
    std::printf(" (hexadecimal %s)\n", text.c_str());

    CZAMValue flag(true);
    flag.GetString(text);
    std::printf("zam: boolean value %s\n", text.c_str());

    CZAMValue ratio(2.5f);
    ratio.GetString(text);
    std::printf("zam: float value %s\n", text.c_str());

    CZAMValue digits("0042", ZAM_TYPE_STRING);
    std::printf("zam: text \"0042\" read as an integer: %ld\n", digits.GetInteger());

    CCString model("  Alpha 12-X (PS) ");
    ZAMFormatDeviceFile(model);
    std::printf("zam: model \"  Alpha 12-X (PS) \" lives in directory \"%s\"\n", model.c_str());

    // With a plug-in root (ZAM_PLUGIN_ROOT) holding the example plug-in, its
    // function answers under the plug-in's prefix.
    if (std::getenv("ZAM_PLUGIN_ROOT") != nullptr) {
      CZAMValueList greeting;
      CZAMValue first;
      CCString said;
      const ZAMResult code = EvalExpression(CCString("example:greet(consumer)"), greeting);
      if (code == ZAM_OK && greeting.GetFirstValue(first) == ZAM_OK) first.GetString(said);
      std::printf("zam: example:greet(consumer) gives \"%s\" (code %d)\n", said.c_str(),
                  static_cast<int>(code));
    }
  }  // the second handle detaches; the library stays up

  library.reset();  // the last handle: the library goes down
  std::printf("zam: library down\n");
  CZAM after;
  std::printf("zam: attaching now gives state %d (not created)\n",
              static_cast<int>(after.State()));
  return 0;
}

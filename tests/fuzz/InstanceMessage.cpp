// The message a later start of Velor hands the running one over the single-instance socket: any
// bytes another process of the user's sends. A message read back encodes to the same arguments.
#include "FuzzInput.h"

#include "app/InstanceMessage.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<QStringList> arguments = InstanceMessage::decode(Fuzz::bytes(data, size));
    if (arguments) {
        const std::optional<QStringList> again = InstanceMessage::decode(InstanceMessage::encode(*arguments));
        Fuzz::check(again == arguments, "the arguments read back as they were");
    }
    return 0;
}

// Test client of the stop/go service, run as a process of its own:
//   dravone_pendrake_client IOR OPERATION...
// Calls each operation on the object ("Stop" and "Go" through the stubs,
// any other name as a dynamic request) and prints one line per call: the
// operation and "ok" or the name of the exception. Exit status 0 when every
// call returned normally.
#include <cstdio>
#include <string>

#include "DravonePro.hh"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IOR OPERATION...\n", argv[0]);
    return 2;
  }
  int orbArgc = 1;
  char* orbArgv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);
  int failures = 0;
  try {
    CORBA::Object_var object = orb->string_to_object(argv[1]);
    Pendrake_var service = Pendrake::_narrow(object);
    if (CORBA::is_nil(service)) {
      std::printf("narrow nil\n");
      return 1;
    }
    for (int i = 2; i < argc; ++i) {
      const std::string op = argv[i];
      try {
        if (op == "Stop") {
          service->Stop();
        } else if (op == "Go") {
          service->Go();
        } else {
          CORBA::Request_var request = object->_request(op.c_str());
          request->invoke();
          // A dynamic request may keep its exception instead of throwing it.
          if (CORBA::Exception* e = request->env()->exception()) {
            std::printf("%s %s\n", op.c_str(), e->_name());
            ++failures;
            continue;
          }
        }
        std::printf("%s ok\n", op.c_str());
      } catch (const CORBA::Exception& e) {
        std::printf("%s %s\n", op.c_str(), e._name());
        ++failures;
      }
    }
  } catch (const CORBA::Exception& e) {
    std::printf("client %s\n", e._name());
    ++failures;
  }
  std::fflush(stdout);
  orb->destroy();
  return failures == 0 ? 0 : 1;
}

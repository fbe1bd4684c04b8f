// A process that drives the stand-in controller: opens it, sets velocity
// mode, commands the two velocities given on its command line every 10 ms
// and reads the encoders; prints each failed call. With SVM_VIEW_FILE set,
// a test in another process sees its commands and injects its faults.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "svm.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int16_t v[2] = {static_cast<int16_t>(std::atoi(argv[1])), static_cast<int16_t>(std::atoi(argv[2]))};
  svm_handle_t h = 0;
  if (svm_open(&h, "/dev/null", 2, 921600) != 0) return 1;
  svm_config_t config[2] = {};
  svm_param_t param[2] = {};
  for (int i = 0; i < 2; ++i) {
    config[i].enc_dir = config[i].drive_dir = 1;
    config[i].lower_limit = INT_MIN;
    config[i].upper_limit = INT_MAX;
    param[i].veloc_limit = 10000;
  }
  svm_set_config(h, config);
  svm_set_param(h, param);
  svm_set_mode(h, SVM_MODE_VELOCITY);
  std::printf("driving\n");
  std::fflush(stdout);
  for (;;) {
    int32_t p[2];
    const int read = svm_get_posit(h, p);
    if (read != 0) std::printf("svm_get_posit %d\n", read);
    const int sent = svm_set_veloc(h, v);
    if (sent != 0) std::printf("svm_set_veloc %d\n", sent);
    std::fflush(stdout);
    usleep(10000);
  }
}

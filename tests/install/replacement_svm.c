/* A controller library of the stand-in's interface that is not the
 * stand-in: it says so when it is loaded, and every call fails. Dropped
 * into the installed tree in place of libsvm.so, it shows that the motor
 * driver loads the library found there. */
#include <stdio.h>

#include "svm.h"

__attribute__((constructor)) static void announce(void) { fputs("replacement controller library loaded\n", stderr); }

int svm_open(svm_handle_t* handle, const char* device, int axes, int baud) {
  (void)handle, (void)device, (void)axes, (void)baud;
  return -1;
}
int svm_set_config(svm_handle_t handle, const svm_config_t config[2]) {
  (void)handle, (void)config;
  return -1;
}
int svm_set_param(svm_handle_t handle, const svm_param_t param[2]) {
  (void)handle, (void)param;
  return -1;
}
int svm_set_mode(svm_handle_t handle, svm_mode_t mode) {
  (void)handle, (void)mode;
  return -1;
}
int svm_read_param(svm_handle_t handle, int motor, svm_param_t* param) {
  (void)handle, (void)motor, (void)param;
  return -1;
}
int svm_read_config(svm_handle_t handle, int motor, svm_config_t* config) {
  (void)handle, (void)motor, (void)config;
  return -1;
}
int svm_get_posit(svm_handle_t handle, int32_t position[2]) {
  (void)handle, (void)position;
  return -1;
}
int svm_set_veloc(svm_handle_t handle, const int16_t velocity[2]) {
  (void)handle, (void)velocity;
  return -1;
}
int svm_close(svm_handle_t* handle) {
  (void)handle;
  return -1;
}

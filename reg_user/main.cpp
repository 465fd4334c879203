// QARO_REG_USER: the administrator's tool that sets the run-as account of
// the daily collection task.
#include <iostream>

#include "plat/environment.h"
#include "reg_user/reg_user.h"
#include "reg_user/schtasks_steps.h"

int main(int argc, char** argv) {
  const int status =
      reg_user::updateTaskAccount(plat::utf8Arguments(argc, argv), reg_user::systemSchtasks(), std::cout);
  std::cout.flush();
  return status;
}

#!/bin/sh
# Run before and after the tests: the machine's devices that tests write to,
# through stand-ins of their own, are still character devices. A test that
# replaced one would leave every later program writing into a plain file.
status=0
for device in /dev/null /dev/full /dev/zero; do
  if [ ! -c "$device" ]; then
    echo "$device is not a character device: a test replaced it"
    status=1
  fi
done
exit "$status"

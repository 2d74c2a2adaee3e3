#!/usr/bin/python3
"""Writes a PSKC delivery with python-pskc (the reference library) for the command line's tests.

    make_delivery.py OUT.pskcxml MANIFEST.json UNLOCK SECRETFILE SERIAL...

UNLOCK is 'none', 'key' (a random AES-128 pre-shared key, written to SECRETFILE in hex) or 'password'
(written to SECRETFILE; PBKDF2). Each serial gets a random secret, 6 or 8 digits, a 30 or 60 s step and
HMAC-SHA1 or HMAC-SHA256; MANIFEST lists them. A SERIAL written as ~NAME gives a key for no particular
token (no DeviceInfo), as a delivery for a seed pool has.
"""
import binascii
import json
import os
import random
import sys

import pskc

TOTP = 'urn:ietf:params:xml:ns:keyprov:pskc:totp'


def main():
    out, manifest, unlock, secret_file = sys.argv[1:5]
    serials = sys.argv[5:]
    rng = random.Random(os.urandom(8))
    container = pskc.PSKC()
    keys = []
    for serial in serials:
        k = dict(serial=serial, secret=os.urandom(rng.choice([10, 20, 32])), digits=rng.choice([6, 8]),
                 step=rng.choice([30, 60]), hash=rng.choice(['SHA1', 'SHA256']))
        container.add_key(id='key-' + serial.lstrip('~'), serial=None if serial.startswith('~') else serial,
                          algorithm=TOTP, secret=k['secret'], response_length=k['digits'],
                          response_encoding='DECIMAL', time_interval=k['step'], algorithm_suite='HMAC-' + k['hash'])
        keys.append(dict(k, secret=binascii.hexlify(k['secret']).decode()))
    if unlock == 'key':
        key = os.urandom(16)
        container.encryption.setup_preshared_key(key=key, algorithm='aes128-cbc', mac_algorithm='hmac-sha256')
        with open(secret_file, 'w') as f:
            f.write(binascii.hexlify(key).decode() + '\n')
    elif unlock == 'password':
        password = binascii.hexlify(os.urandom(6)).decode()
        container.encryption.setup_pbkdf2(password, iterations=1000, algorithm='aes128-cbc')
        with open(secret_file, 'w') as f:
            f.write(password + '\n')
    container.write(out)
    with open(manifest, 'w') as f:
        json.dump(keys, f)


if __name__ == '__main__':
    main()

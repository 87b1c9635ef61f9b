{ libtarnik-hwid for Delphi and Free Pascal (-Mdelphi): the declarations of tarnik_hwid.h, whose
  comments give each function's contract. stdcall is the library's convention on 32-bit Windows;
  elsewhere there is one convention and stdcall names it. }
unit TarnikHWID;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  TarnikHWIDLibrary = 'tarnik-hwid.dll';
{$ELSE}
  { Linked at build time with -ltarnik-hwid (the development package's libtarnik-hwid.so); the
    program then needs the soname alone, libtarnik-hwid.so.1 of the runtime package. }
  TarnikHWIDLibrary = 'tarnik-hwid';
{$ENDIF}
  TARNIK_HWID_OK = 0;
  TARNIK_HWID_DIFFERENT = 1;
  TARNIK_HWID_E_ARGUMENT = -1;
  TARNIK_HWID_E_BUFFER_TOO_SMALL = -2;
  TARNIK_HWID_E_NO_ADAPTER = -3;
  TARNIK_HWID_E_SYSTEM = -4;
  TARNIK_HWID_E_UNSUPPORTED = -5;
  TARNIK_HWID_E_RECORD = -6;
  TARNIK_HWID_E_NO_MEMORY = -7;
  TARNIK_HWID_E_INTERNAL = -8;
  TARNIK_HWID_BUFFER_SIZE = 33;
  TARNIK_HWID_MESSAGE_SIZE = 1024;
  { The facts of the HWID, one bit each in the masks of the *_facts functions. }
  TARNIK_HWID_FACT_NAME = $1;
  TARNIK_HWID_FACT_PROCESSOR = $2;
  TARNIK_HWID_FACT_ADAPTER = $4;
  TARNIK_HWID_FACT_VOLUME = $8;

type
  TTarnikHWIDError = record
    code: Integer;
    system_code: Cardinal;
    message: array[0..TARNIK_HWID_MESSAGE_SIZE - 1] of AnsiChar; { UTF-8, NUL-terminated }
  end;
  PTarnikHWIDError = ^TTarnikHWIDError;

function tarnik_hwid_get(out_: PAnsiChar; out_size: NativeUInt; error: PTarnikHWIDError): Integer;
  stdcall; external TarnikHWIDLibrary;
function tarnik_hwid_record(json: PPAnsiChar; error: PTarnikHWIDError): Integer;
  stdcall; external TarnikHWIDLibrary;
function tarnik_hwid_against(record_: PAnsiChar; record_size: NativeUInt; json: PPAnsiChar;
  error: PTarnikHWIDError): Integer; stdcall; external TarnikHWIDLibrary;
function tarnik_hwid_compare(old_record: PAnsiChar; old_size: NativeUInt; new_record: PAnsiChar;
  new_size: NativeUInt; json: PPAnsiChar; error: PTarnikHWIDError): Integer;
  stdcall; external TarnikHWIDLibrary;
function tarnik_hwid_version: PAnsiChar; stdcall; external TarnikHWIDLibrary;
procedure tarnik_hwid_free(text: PAnsiChar); stdcall; external TarnikHWIDLibrary;
function tarnik_hwid_code_name(code: Integer): PAnsiChar; stdcall; external TarnikHWIDLibrary;
function tarnik_hwid_against_facts(record_: PAnsiChar; record_size: NativeUInt; changed: PCardinal;
  error: PTarnikHWIDError): Integer; stdcall; external TarnikHWIDLibrary;
function tarnik_hwid_compare_facts(old_record: PAnsiChar; old_size: NativeUInt; new_record: PAnsiChar;
  new_size: NativeUInt; changed: PCardinal; error: PTarnikHWIDError): Integer;
  stdcall; external TarnikHWIDLibrary;

implementation

end.

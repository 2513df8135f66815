; The door's side of the shared files, read the way a door reads them: QAV.CFG, the sixteen ad
; files, MESSAGES.DAT and STATS.DAT opened by name in the current directory, then the two
; bulletins at the paths of QAV.CFG's lines 6 and 7. One line per file in D:\RESULT.TXT:
;   FILE name bytes records crlf lone_cr lone_lf high sum   (sum: FNV-1a of every byte read)
;   FILE name ERROR code
; and LINE6/LINE7 (the raw bytes of the line), STATS first live third, LOCK code (what the DOS
; lock call gives on STATS.DAT: 0 when it locks).

%include "dos.inc"

config_name     db      'QAV.CFG', 0
ad_names        db      'COMMLST.DAT', 0, 'EVENTS.DAT', 0, 'FREE.DAT', 0, 'FORSALE.DAT', 0
                db      'PERSONAL.DAT', 0, 'HLPWANTD.DAT', 0, 'MISC.DAT', 0, 'COMPUTER.DAT', 0
                db      'SERVICES.DAT', 0, 'L&F.DAT', 0, 'GARAGE.DAT', 0, 'FORRENT.DAT', 0
                db      'WANTED.DAT', 0, 'AUTO.DAT', 0, 'FLEA.DAT', 0, 'PETS.DAT', 0, 0
messages_name   db      'MESSAGES.DAT', 0
stats_name      db      'STATS.DAT', 0
file_word       db      'FILE ', 0
error_word      db      ' ERROR', 0
line6_word      db      'LINE6 ', 0
line7_word      db      'LINE7 ', 0
stats_word      db      'STATS', 0
lock_word       db      'LOCK', 0

record_size     dd      0
bytes_read      dd      0
crlf_count      dd      0
lone_cr_count   dd      0
lone_lf_count   dd      0
high_count      dd      0
sum             dd      0
last_byte       db      0
handle          dw      0

start:
        call    open_result
        mov     si, config_name
        mov     dword [record_size], 1
        call    scan_file
        call    read_bulletin_paths
        mov     si, ad_names
.ad:    cmp     byte [si], 0
        je      .ads_done
        push    si
        mov     dword [record_size], 432
        call    scan_file
        pop     si
.skip:  lodsb
        test    al, al
        jnz     .skip
        jmp     .ad
.ads_done:
        mov     si, messages_name
        mov     dword [record_size], 768
        call    scan_file
        mov     si, stats_name
        mov     dword [record_size], 6
        call    scan_file
        call    report_stats
        call    report_lock
        mov     si, line6
        call    scan_bulletin
        mov     si, line7
        call    scan_bulletin
        mov     al, 0
        jmp     finish

; A bulletin path of "0" (no bulletin) or none is not read.
scan_bulletin:
        cmp     byte [si], 0
        je      .none
        cmp     word [si], '0'
        je      .none
        mov     dword [record_size], 1
        call    scan_file
.none:  ret

; Reads the file named at SI to its end and writes its FILE line.
scan_file:
        push    si
        mov     si, file_word
        call    put_text
        pop     si
        call    put_text
        mov     ax, 3D00h
        mov     dx, si
        int     21h
        jc      put_error
        mov     [handle], ax
        xor     eax, eax
        mov     [bytes_read], eax
        mov     [crlf_count], eax
        mov     [lone_cr_count], eax
        mov     [lone_lf_count], eax
        mov     [high_count], eax
        mov     [last_byte], al
        mov     dword [sum], 2166136261
.read:  mov     ah, 3Fh
        mov     bx, [handle]
        mov     cx, buffer_size
        mov     dx, buffer
        int     21h
        jc      put_error
        test    ax, ax
        jz      .end
        mov     cx, ax
        mov     si, buffer
        call    count_bytes
        jmp     .read
.end:   cmp     byte [last_byte], 13
        jne     .close
        inc     dword [lone_cr_count]
.close: mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        jmp     put_counts

; Counts CX bytes at SI into the file's counters.
count_bytes:
        movzx   ecx, cx
        add     [bytes_read], ecx
.byte:  lodsb
        cmp     al, 128
        jb      .low
        inc     dword [high_count]
.low:   movzx   edx, al
        mov     ebx, [sum]
        xor     ebx, edx
        imul    ebx, ebx, 16777619
        mov     [sum], ebx
        mov     ah, [last_byte]
        mov     [last_byte], al
        cmp     al, 10
        jne     .not_lf
        cmp     ah, 13
        jne     .lone_lf
        inc     dword [crlf_count]
        mov     byte [last_byte], 0     ; a CR LF is done with
        jmp     .next
.lone_lf:
        inc     dword [lone_lf_count]
        jmp     .next
.not_lf:
        cmp     ah, 13
        jne     .next
        inc     dword [lone_cr_count]
.next:  loop    .byte
        ret

put_counts:
        mov     eax, [bytes_read]
        call    put_number
        xor     edx, edx
        div     dword [record_size]
        call    put_number
        mov     eax, [crlf_count]
        call    put_number
        mov     eax, [lone_cr_count]
        call    put_number
        mov     eax, [lone_lf_count]
        call    put_number
        mov     eax, [high_count]
        call    put_number
        mov     eax, [sum]
        call    put_number
        jmp     put_crlf

; Ends a FILE line with the DOS error code in AX.
put_error:
        push    ax
        mov     si, error_word
        call    put_text
        pop     ax
        movzx   eax, ax
        call    put_number
        jmp     put_crlf

; Lines 6 and 7 of QAV.CFG into line6 and line7, zero-ended, and into the result as read.
read_bulletin_paths:
        mov     ax, 3D00h
        mov     dx, config_name
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, buffer_size - 1
        mov     dx, buffer
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     ax
        popf
        jc      .done
        mov     si, buffer
        add     ax, si
        mov     bx, ax                  ; the end of what was read
        mov     dx, 5
.skip:  call    next_line
        dec     dx
        jnz     .skip
        mov     di, line6
        call    copy_line
        mov     di, line7
        call    copy_line
        mov     si, line6_word
        call    put_text
        mov     si, line6
        call    put_text
        call    put_crlf
        mov     si, line7_word
        call    put_text
        mov     si, line7
        call    put_text
        call    put_crlf
.done:  ret

; SI past the next CR (and the LF behind it), or at BX, the end.
next_line:
        cmp     si, bx
        jae     .done
        lodsb
        cmp     al, 13
        jne     next_line
        cmp     si, bx
        jae     .done
        cmp     byte [si], 10
        jne     .done
        inc     si
.done:  ret

; The line at SI to DI, zero-ended (at most 255 bytes); SI to the next line.
copy_line:
        push    di
        mov     cx, 255
.copy:  cmp     si, bx
        jae     .end
        mov     al, [si]
        cmp     al, 13
        je      .end
        mov     [di], al
        inc     si
        inc     di
        loop    .copy
.end:   mov     byte [di], 0
        pop     di
        jmp     next_line

report_stats:
        mov     si, stats_word
        call    put_text
        mov     ax, 3D00h
        mov     dx, stats_name
        int     21h
        jc      put_error
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 6
        mov     dx, buffer
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, [buffer]
        call    put_int16
        mov     ax, [buffer + 2]
        call    put_int16
        mov     ax, [buffer + 4]
        call    put_int16
        jmp     put_crlf

; The DOS record lock on STATS.DAT's six bytes, let go at once when it is given.
report_lock:
        mov     si, lock_word
        call    put_text
        mov     ax, 3D02h
        mov     dx, stats_name
        int     21h
        jc      put_error
        mov     [handle], ax
        mov     ax, 5C00h
        mov     bx, [handle]
        xor     cx, cx
        xor     dx, dx
        xor     si, si
        mov     di, 6
        int     21h
        jc      .refused
        mov     ax, 5C01h
        mov     bx, [handle]
        xor     cx, cx
        xor     dx, dx
        xor     si, si
        mov     di, 6
        int     21h
        xor     ax, ax
.refused:
        movzx   eax, ax
        call    put_number
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        jmp     put_crlf

line6           times 256 db 0
line7           times 256 db 0
buffer_size     equ     4096
buffer:
